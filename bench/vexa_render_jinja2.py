#!/usr/bin/env python3
"""Renders the page of bench/vexa_render.cpp with Jinja2 for as long as it is asked.

    python3 bench/vexa_render_jinja2.py DATA.json OUT.html
writes one rendered page to OUT.html, then for each line "SECONDS" read from standard input
renders for about that long and answers with a line "renders=<int> seconds=<float>"; it ends at
the end of its input. truncate(n + 1, True, "\u2026", 0) cuts as the engine's truncate(length=n)
does.
"""

import json
import sys
import time

import jinja2

TEMPLATES = {
    "base.html": """<!DOCTYPE html>
<html lang="{{ lang | default("en") }}">
<head><meta charset="utf-8"><title>{% block title %}{{ site.title }}{% endblock title %}</title>
{% for css in site.styles %}<link rel="stylesheet" href="{{ css }}">
{% endfor %}</head>
<body>
{% include "header.html" %}
<main>{% block content %}{% endblock content %}</main>
{% include "footer.html" %}
</body></html>
""",
    "header.html": """<header><a href="/">{{ site.title | upper }}</a><nav>{% for item in site.menu %}<a href="{{ item.url }}"{% if item.url == page.url %} class="active"{% endif %}>{{ item.name }}</a>{% endfor %}</nav></header>""",
    "footer.html": """<footer>&copy; {{ site.year }} {{ site.author | title }} - {{ posts | length }} posts</footer>""",
    "macros.html": """{% macro card(post, show_summary=true) %}
<article class="card{% if post.featured %} featured{% endif %}">
<h2><a href="{{ post.url }}">{{ post.title | truncate(61, True, "\u2026", 0) }}</a></h2>
<p class="meta">{{ post.author | default("anon") }} - {{ post.tags | join(", ") | lower }} - {{ post.words }} words</p>
{% if show_summary %}<p>{{ post.summary | striptags | truncate(121, True, "\u2026", 0) }}</p>{% endif %}
</article>
{% endmacro %}""",
    "page.html": """{% extends "base.html" %}
{% import "macros.html" as m %}
{% block title %}{{ page.title }} | {{ super() }}{% endblock title %}
{% block content %}
<h1>{{ page.title }}</h1>
{% for post in posts %}{{ m.card(post, show_summary=loop.index <= 50) }}{% endfor %}
{% endblock content %}
""",
}


def main():
    data = json.load(open(sys.argv[1]))
    env = jinja2.Environment(loader=jinja2.DictLoader(TEMPLATES), autoescape=True, keep_trailing_newline=True)
    template = env.get_template("page.html")
    out = template.render(**data)
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write(out)
    print("ready", flush=True)
    for line in sys.stdin:
        seconds = float(line)
        count, start = 0, time.perf_counter()
        while time.perf_counter() - start < seconds:
            template.render(**data)
            count += 1
        print("renders=%d seconds=%f" % (count, time.perf_counter() - start), flush=True)


if __name__ == "__main__":
    main()
