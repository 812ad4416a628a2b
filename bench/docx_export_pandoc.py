#!/usr/bin/env python3
"""DOCX export beside pandoc: the same generated notes converted by bench_docx_export and by
pandoc, one process per conversion on both sides, and by a running `quillo httpd` through
POST /api/docx/render (the service's own route: the answer comes once the file is written); rounds
interleaved with the side that goes first turning, medians, ratios and peak resident sizes. Each
round exports a note of its own (the same kind, other words and numbers), so that no side answers
from what it kept of an earlier round. Ours also reports, apart, the highlighter's one-time load
and, as a side of its own, the round's note exported by a process that has exported another note
of that kind first (the warm export). Every output is opened and its document.xml checked for the
note's headings. Then the outputs of the mixed note (and, with
--office-code, of the code note) go through LibreOffice for page counts and the share of words in
common, with their first pages as images.

usage: docx_export_pandoc.py BUILD_DIR [--rounds 7] [--keep DIR] [--office-code]
"""
import argparse
import http.client
import json
import os
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

WORDS = ("export note table list code footnote heading paragraph document writer style number "
         "image link format value column row item block text page render option").split()


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def mixed_note(rng, target=57_000):
    parts, fn = [], 0
    while sum(map(len, parts)) < target:
        parts.append(f"## {sentence(rng, 4)[:-1]}\n")
        parts.append(f"{sentence(rng, 18)} **{sentence(rng, 3)}** and `code {fn}` with *emphasis*.[^f{fn}]\n")
        parts.append(f"[^f{fn}]: {sentence(rng, 8)}\n")
        fn += 1
        parts.append("".join(f"- {sentence(rng, 6)}\n" for _ in range(4)) + "  1. nested one\n  2. nested two\n")
        parts.append("| name | value | note |\n|---|---|---|\n" +
                     "".join(f"| {rng.choice(WORDS)} | {rng.randint(1, 999)} | {sentence(rng, 3)} |\n" for _ in range(5)))
        parts.append("```\n" + "".join(f"let v{i} = {rng.randint(0, 99)};\n" for i in range(6)) + "```\n")
        parts.append(f"1. {sentence(rng, 5)}\n2. {sentence(rng, 5)}\n")
    return "\n".join(parts)


def python_note(variant, lines=7500):
    body = []
    for i in range(lines // 5):
        body += [f"def function_{variant}_{i}(a, b=2):", f"    \"\"\"Doc {i}.\"\"\"",
                 f"    total = a * {i + variant} + b  # sum",
                 f"    return [x for x in range(total) if x % 3 == {(i + variant) % 3}]", ""]
    return f"# Code {variant}\n\n```python\n" + "\n".join(body[:lines]) + "\n```\n"


def run(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed: {err.decode(errors='replace')}")
    return elapsed, usage.ru_maxrss / 1024.0, out.decode()


def check_docx(path, note):
    """Size of the package and of its document.xml; fails when a heading of the note is missing."""
    with zipfile.ZipFile(path) as z:
        doc = z.read("word/document.xml").decode()
    text = re.sub(r"<[^>]+>", "", doc)
    for heading in re.findall(r"^#+ (.+)$", note, re.M)[:50]:
        if heading not in text:
            sys.exit(f"{path}: the heading {heading!r} is missing")
    return os.path.getsize(path), len(doc)


class Service:
    """A `quillo httpd` on a free loopback port, stopped on exit; exports go to its DOCX route."""

    def __init__(self, quillo, work):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.work = work
        self.log = open(os.path.join(work, "quillo.log"), "w")
        env = dict(os.environ, VNKN_LOG="warn")
        self.proc = subprocess.Popen([quillo, "httpd", "--port", str(self.port)], stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env)
        for _ in range(400):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        else:
            self.stop()
            sys.exit("quillo httpd did not start")
        self.conn = http.client.HTTPConnection("127.0.0.1", self.port)

    def export(self, note, name):
        """Seconds for one export and the path of the file written."""
        body = json.dumps({"workDir": self.work, "markdown": note, "sourcePath": f"{name}.md"})
        start = time.perf_counter()
        self.conn.request("POST", "/api/docx/render", body, {"Content-Type": "application/json"})
        reply = self.conn.getresponse()
        data = reply.read()
        elapsed = time.perf_counter() - start
        if reply.status != 200:
            sys.exit(f"POST /api/docx/render: {reply.status} {data[:300]!r}")
        return elapsed, os.path.join(self.work, json.loads(data)["data"]["docxPath"])

    def peak_mb(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(r"VmHWM:\s+(\d+)", f.read()).group(1)) / 1024.0

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.log.close()


def pdf_words(pdf):
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\w+", text.lower())


def pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"Pages:\s+(\d+)", info).group(1))


def bench(name, make_note, ours_args, pandoc_args, rounds, work, service):
    """make_note(k) gives the k-th note of a kind; round r exports note r, its warm export follows
    note rounds + r, and the service's first export (it loads what it keeps) note 2 * rounds."""
    def write(k):
        path = os.path.join(work, f"{name}-{k}.md")
        with open(path, "w") as f:
            f.write(make_note(k))
        return path

    ours_out, theirs_out = os.path.join(work, f"{name}-ours.docx"), os.path.join(work, f"{name}-pandoc.docx")
    warm_out = os.path.join(work, f"{name}-warm.docx")
    times = {"ours": [], "warm": [], "pandoc": [], "service": []}
    peaks = {"ours": 0.0, "pandoc": 0.0}
    loads, inner, warm = [], [], []
    first_service, _ = service.export(make_note(2 * rounds), f"{name}-first")
    size_ours = size_theirs = None
    for r in range(rounds):
        md, prior = write(r), write(rounds + r)
        with open(md) as f:
            note = f.read()
        order = ["ours", "warm", "pandoc", "service"]
        order = order[r % 4:] + order[:r % 4]
        for side in order:
            rss = 0.0
            if side == "ours":
                t, rss, out = run([*ours_args, md, ours_out])
                report = json.loads(out)
                loads.append(report["load_ms"])
                inner.append(report["export_ms"])
                size_ours = check_docx(ours_out, note)
            elif side == "warm":
                t, _, out = run([*ours_args, "--warm-after", prior, md, warm_out])
                warm.append(json.loads(out)["export_ms"] / 1000)
                check_docx(warm_out, note)
            elif side == "service":
                t, service_out = service.export(note, f"{name}-{r}")
                size_service = check_docx(service_out, note)
            else:
                t, rss, _ = run(["pandoc", *pandoc_args, md, "-o", theirs_out])
                size_theirs = check_docx(theirs_out, note)
            times[side].append(t)
            if side in peaks:
                peaks[side] = max(peaks[side], rss)
        if size_service != size_ours:
            sys.exit(f"the service's {service_out} differs in size from {ours_out}")
    med = {k: statistics.median(v) for k, v in times.items()}
    ratios = [p / o for o, p in zip(times["ours"], times["pandoc"])]
    print(f"\n== {name}: {len(note)} bytes of Markdown, {rounds} interleaved rounds, a note of its own each")
    load_ms = statistics.median(loads)
    print(f"  ours   median {med['ours']*1000:8.1f} ms per process (inside it: export "
          f"{statistics.median(inner):.1f} ms, highlighter load {load_ms:.1f} ms)  peak RSS {peaks['ours']:6.1f} MB  "
          f"docx {size_ours[0]} B, document.xml {size_ours[1]} B")
    print(f"  warm   median {statistics.median(warm)*1000:8.1f} ms per export after another note in the same process")
    print(f"  pandoc median {med['pandoc']*1000:8.1f} ms per process  peak RSS {peaks['pandoc']:6.1f} MB  "
          f"docx {size_theirs[0]} B, document.xml {size_theirs[1]} B")
    print(f"  median ratio pandoc/ours {statistics.median(ratios):.1f}x per process")
    if load_ms > 0:
        apart = [p / max(1e-9, o - l / 1000) for o, p, l in zip(times["ours"], times["pandoc"], loads)]
        print(f"  median ratio pandoc/ours {statistics.median(apart):.1f}x per process, highlighter load apart")
    warm_ratios = [p / w for w, p in zip(warm, times["pandoc"])]
    print(f"  median ratio pandoc process / our warm export {statistics.median(warm_ratios):.1f}x")
    service_ratios = [p / s for s, p in zip(times["service"], times["pandoc"])]
    print(f"  service median {med['service']*1000:8.1f} ms per POST /api/docx/render (first {first_service*1000:.1f} ms)"
          f"  peak RSS of the service so far {service.peak_mb():6.1f} MB")
    print(f"  median ratio pandoc process / service export {statistics.median(service_ratios):.1f}x")
    return ours_out, theirs_out


def compare_in_office(docs, work):
    if not shutil.which("soffice"):
        print("soffice not installed: no page comparison")
        return
    subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to", "pdf",
                    "--outdir", work, *docs], capture_output=True, check=True)
    for ours, theirs in zip(docs[::2], docs[1::2]):
        pdf_o, pdf_t = (os.path.splitext(p)[0] + ".pdf" for p in (ours, theirs))
        wo, wt = pdf_words(pdf_o), pdf_words(pdf_t)
        so, st = set(wo), set(wt)
        common = len(so & st) / max(1, len(so | st))
        print(f"  {os.path.basename(ours)}: {pdf_pages(pdf_o)} pages, {len(wo)} words; "
              f"{os.path.basename(theirs)}: {pdf_pages(pdf_t)} pages, {len(wt)} words; "
              f"distinct words in common {common:.0%}")
        for pdf in (pdf_o, pdf_t):
            subprocess.run(["pdftoppm", "-png", "-r", "50", "-f", "1", "-l", "1", pdf, os.path.splitext(pdf)[0]],
                           check=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--keep", help="folder to keep inputs, outputs and first-page images in")
    ap.add_argument("--office-code", action="store_true",
                    help="also convert the code note in LibreOffice (slow: minutes for its 7,500-line table)")
    args = ap.parse_args()
    ours = os.path.join(args.build_dir, "bench", "bench_docx_export")
    quillo = os.path.join(args.build_dir, "vnkn-serve", "quillo")
    work = os.path.abspath(args.keep or tempfile.mkdtemp(prefix="docx-bench-"))
    os.makedirs(work, exist_ok=True)
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    docs = []
    service = Service(quillo, work)
    try:
        docs += bench("mixed", lambda k: mixed_note(random.Random(7 + k)), [ours], ["-f", "markdown"],
                      args.rounds, work, service)
        code = bench("python", python_note, [ours, "--load-highlighter"], ["-f", "markdown"],
                     args.rounds, work, service)
    finally:
        service.stop()
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if args.office_code:
        docs += code
    compare_in_office(docs, work)
    if not args.keep:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
