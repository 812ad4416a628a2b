#!/usr/bin/env python3
"""Renders a page of bench/page_render.cpp with Jinja2 and prints its rate.

    python3 bench/page_render_jinja2.py DATA.json SECONDS OUT.html
DATA.json holds the template name, the template variables of the engine's page flow and the
listing the template function `posts` gives. Writes one rendered page to OUT.html and prints
{"pages_per_second": <float>, "bytes": <int>}. truncate(n + 1, True, "\u2026", 0) cuts as the
engine's truncate(length=n) does.
"""

import json
import sys
import time

import jinja2

TEMPLATES = {
    "base.html": """<!DOCTYPE html>
<html lang="{{ __lang }}">
<head><meta charset="utf-8"><title>{% block title %}{{ __config.title }}{% endblock title %}</title>
</head>
<body>
{% include "header.html" %}
<main>{% block content %}{% endblock content %}</main>
{% include "footer.html" %}
</body></html>
""",
    "header.html": """<header><a href="/">{{ __config.title | upper }}</a><nav>{% for item in __config.menu %}<a href="{{ item.url }}"{% if item.url == __page_url %} class="active"{% endif %}>{{ item.name }}</a>{% endfor %}</nav></header>""",
    "footer.html": """<footer>&copy; {{ __config.author | title }} - {{ __vantle_publish_version }}</footer>""",
    "macros.html": """{% macro card(post) %}
<article>
<h2><a href="{{ post.url_path }}">{{ post.title | truncate(61, True, "\u2026", 0) }}</a></h2>
<p class="meta">{{ post.meta.author | default("anon") }} - {{ post.tags | join(", ") | lower }}</p>
<p>{{ post.summary | truncate(121, True, "\u2026", 0) }}</p>
</article>
{% endmacro %}""",
    "posts/index.html": """{% extends "base.html" %}
{% import "macros.html" as m %}
{% block title %}Posts, page {{ __qs.page }} | {{ super() }}{% endblock title %}
{% block content %}
{% set listing = posts(dir="/posts/", offset=(__qs.page - 1) * 50, limit=50) %}
<h1>{{ listing.total }} posts</h1>
{% for post in listing["items"] %}{{ m.card(post) }}{% endfor %}
{% endblock content %}
""",
    "post.html": """{% extends "base.html" %}
{% block title %}{{ __post.title }} | {{ super() }}{% endblock title %}
{% block content %}
<nav class="crumbs">{% for c in __breadcrumbs %}<a href="{{ c.url }}"{% if c.is_last %} aria-current="page"{% endif %}>{{ c.title }}</a>{% if not c.is_last %} / {% endif %}{% endfor %}</nav>
<article>
<h1>{{ __post.title }}</h1>
<p class="meta">{{ __post.meta.author | default("anon") }} - {% for t in __post.tags %}<a href="/tags/">{{ t }}</a> {% endfor %}</p>
<p>{{ __post.summary }}</p>
</article>
{% endblock content %}
""",
}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    seconds = float(sys.argv[2])
    env = jinja2.Environment(loader=jinja2.DictLoader(TEMPLATES), autoescape=True, keep_trailing_newline=True)
    template = env.get_template(data["template"])
    listing = data["listing"]
    context = dict(data["context"])
    context["posts"] = lambda dir, offset, limit: listing
    out = template.render(**context)
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write(out)
    count, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        template.render(**context)
        count += 1
    elapsed = time.perf_counter() - start
    print(json.dumps({"pages_per_second": count / elapsed, "bytes": len(out.encode())}))


if __name__ == "__main__":
    main()
