#!/usr/bin/env python3
"""ravelo report as a person sees it: the report of a recording with known
gaps, a stuck sensor, an impossible humidity and a falling voltage
(report_recording.py), its JSON facts, and the page loaded in headless
Chromium (Debian's chromium): no console message, the DOM holds what the data
says, a screenshot and an A4 PDF are made.

Usage: python3 test_report.py <path to libravelo.so>; the program is
<directory of the library>/tools/ravelo. RAVELO_REPORT_SCREENSHOT=PATH keeps
the screenshot there (docs/report-sample.png is made so). Exits 77 (skipped)
after the checks of the files when Chromium cannot run here.
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_recording  # noqa: E402

LIB = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
RAVELO = os.path.join(os.path.dirname(LIB), "tools", "ravelo")
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--hide-scrollbars"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(args, env_extra=None, cwd=None):
    env = dict(os.environ, LC_ALL="C.UTF-8", SOURCE_DATE_EPOCH="1780000000")
    env.update(env_extra or {})
    r = subprocess.run([RAVELO, "report"] + args, capture_output=True, env=env, timeout=120, cwd=cwd)
    return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")


class Dom(html.parser.HTMLParser):
    """The parts of the page the checks count."""

    def __init__(self):
        super().__init__()
        self.stack = []
        self.charts = 0
        self.gap_rows = 0
        self.sectors = {}
        self.problems = []
        self.scripts = 0
        self.memos = []
        self.ids = set()
        self.links = []
        self._memo = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag not in ("path", "line", "rect", "circle", "i", "br", "meta", "tspan"):
            self.stack.append((tag, classes))
        if "id" in a:
            self.ids.add(a["id"])
        if tag == "svg" and "chart" in classes:
            self.charts += 1
        if tag == "tr" and any(t == "table" and "gaps" in c for t, c in self.stack):
            if any(t == "tbody" for t, _ in self.stack):
                self.gap_rows += 1
        if tag == "g" and "sector" in classes:
            self.sectors[a["data-point"]] = float(a["data-share"])
        if tag == "li" and "problem" in classes:
            self.problems.append(a.get("data-kind"))
        if tag == "a" and (a.get("href") or "").startswith("#"):
            self.links.append(a["href"][1:])
        if tag == "script":
            self.scripts += 1
        if tag == "span" and "memo" in classes:
            self._memo = ""

    def handle_endtag(self, tag):
        if self._memo is not None and tag == "span":
            self.memos.append(self._memo)
            self._memo = None
        while self.stack:
            t, _ = self.stack.pop()
            if t == tag:
                break

    def handle_data(self, data):
        if self._memo is not None:
            self._memo += data


def parse(text):
    d = Dom()
    d.feed(text)
    return d


def chromium_runs(chromium, work):
    try:
        r = subprocess.run([chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + os.path.join(work, "probe"),
                                                          "--dump-dom", "about:blank"],
                           capture_output=True, timeout=90, env=browser_env())
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    if r.returncode != 0 or b"<html" not in r.stdout:
        return "exit %d: %s" % (r.returncode, r.stderr.decode("utf-8", "replace").strip()[-300:])
    return None


def browser_env():
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)  # the sanitizer runtime is for ravelo, not for the browser
    env.pop("ASAN_OPTIONS", None)
    return env


def main():
    if not os.path.exists(RAVELO):
        print("SKIP: no program at %s (built with RAVELO_BUILD_TOOLS=OFF?)" % RAVELO)
        return 77
    work = tempfile.mkdtemp(prefix="ravelo-report-test-")
    try:
        return checks(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def write_csv(path, memo1, head, units, rows):
    lines = ["ZELKA-Q38", memo1, "", "", "", "", "", head, units] + rows
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp932"))


def csv_checks(work):
    folder = os.path.join(work, "csv")
    os.mkdir(folder)
    head, units = "date,time,温度(ｻｰﾐｽﾀ),平均風速,雨量,ﾒﾓ", ",,ﾟC,m/s,mm,"
    rows = ["2024/05/20,%02d:%02d:00,+%04.1f,  0.0,000.0,x" % (i // 6, i % 6 * 10, 10 + i * 0.1) for i in range(61)]
    rows[18], rows[19] = rows[19], rows[18]  # 03:10 before 03:00: lines 28 and 29
    write_csv(os.path.join(folder, "ST_20240520.CSV"), "ST", head, units, rows)
    write_csv(os.path.join(folder, "ST_A1.CSV"), "ST", head, units, ["2024/05/20,05:00:00,+0099.9,  0.0,000.0,x"])
    code, out, err = run([folder, "--json"])
    check(code == 0, "report of CSV files: %d %s" % (code, err))
    (st,) = json.loads(out)["stations"]
    problems = {p["kind"]: p for p in st["problems"]}
    check(sorted(problems) == ["clock-back", "duplicate"], "CSV problems: %r" % [p["message"] for p in st["problems"]])
    back = problems.get("clock-back", {})
    check(back.get("path", "").endswith("ST_20240520.CSV") and back.get("from") == "2024-05-20T03:00:00" and
          "line 29, from 2024-05-20 03:10 to 2024-05-20 03:00" in back.get("message", ""), "clock back: %r" % back)
    dup = problems.get("duplicate", {})
    check(dup.get("count") == 1 and dup.get("from") == "2024-05-20T05:00:00", "the time held twice: %r" % dup)
    check(st["rows"] == 61 and st["step"] == 600 and st["gaps"]["count"] == 0, "rows and step: %r" % st["rows"])
    temperature = st["channels"][0]
    check(temperature["max"] == 16.0 and temperature["min"] == 10.0, "the value read first is kept: %r" % temperature)
    before = open(os.path.join(folder, "ST_A1.CSV"), "rb").read()
    code, _, err = run([folder, "-o", os.path.join(folder, "ST_A1.CSV")])
    check(code == 2 and "is one of the sources" in err and open(os.path.join(folder, "ST_A1.CSV"), "rb").read() == before,
          "-o naming a source is refused: %d %s" % (code, err))
    check([c["key"] for c in st["channels"]] == ["temperature_thermistor", "wind_speed", "rainfall", "ﾒﾓ"],
          "channels: %r" % [c["key"] for c in st["channels"]])


def checks(work):
    src = os.path.join(work, "src")
    tmp = os.path.join(work, "tmp")
    os.mkdir(src)
    os.mkdir(tmp)
    logger = report_recording.make(RAVELO, os.path.join(src, "RIDGE_A1.Q38"))
    page = os.path.join(work, "report.html")

    # The JSON: the facts the recording was made with.
    code, out, err = run([logger, "--json"], {"TMPDIR": tmp})
    check(code == 0, "report --json exits 0: %d %s" % (code, err))
    facts = json.loads(out)
    (station,) = facts["stations"]
    check(station["station"] == "RIDGE", "the station: %s" % station["station"])
    check(station["memos"][5] == "<script>alert(1)", "memo 6 as written: %r" % station["memos"][5])
    check(station["rows"] == 1009 - sum(n for _, _, n in report_recording.GAPS), "rows %d" % station["rows"])
    gaps = station["gaps"]
    check(gaps["count"] == 3 and gaps["missingRows"] == 111, "gaps %r" % gaps)
    want = sorted(((a.isoformat(), b.isoformat(), n) for a, b, n in report_recording.GAPS), key=lambda g: -g[2])
    got = [(g["from"], g["to"], g["missingRows"]) for g in gaps["longest"]]
    check(got == want, "the gaps, longest first: %r" % got)
    problems = {p["kind"]: p for p in station["problems"]}
    check(sorted(problems) == ["flat", "gaps", "range", "voltage-min", "voltage-trend"],
          "the problems: %r" % [p["message"] for p in station["problems"]])
    flat = problems.get("flat", {})
    check(flat.get("column") == "atmospheric pressure [hPa]" and
          (flat.get("from"), flat.get("to")) == tuple(t.isoformat() for t in report_recording.STUCK),
          "the stuck pressure: %r" % flat)
    humid = problems.get("range", {})
    check(humid.get("column") == "relative humidity [%]" and humid.get("count") == 4 and
          humid.get("value") == 102.3 and humid.get("from") == report_recording.HUMID[0].isoformat(),
          "the humidity above 100 %%: %r" % humid)
    check(problems.get("voltage-trend", {}).get("severity") == "warning" and
          problems.get("voltage-trend", {}).get("value", 0) < 0, "the falling voltage: %r" % problems.get("voltage-trend"))
    day = {d["day"]: (d["rows"], d["expected"]) for d in station["completeness"]["days"]}
    check(day["2024-05-21"] == (108, 144) and day["2024-05-27"] == (1, 1), "completeness by day: %r" % day)
    daily = {row[0]: row[2] for row in station["daily"]["rows"]}
    check(daily["2024-05-21"] == 0.75 and daily["2024-05-27"] == 1, "completeness in the day table: %r" % daily)
    (rose,) = station["windRoses"]
    shares = sum(s["share"] for s in rose["sectors"]) + rose["calm"]
    check(abs(shares - 1) < 1e-9 and rose["observations"] == station["rows"], "the wind rose's shares: %r" % shares)
    check(os.listdir(tmp) == [], "the temporary folder is removed: %r" % os.listdir(tmp))

    # Another logger's file of the same name: not converted, and the page says so.
    other = os.path.join(work, "RIDGE_B2.Q38")
    subprocess.run([RAVELO, "sample", other, "--days", "2", "--station", "ELSEWHERE"], check=True, capture_output=True)
    code, out, err = run([logger, other, "--json"], {"TMPDIR": tmp})
    refused = [p for p in json.loads(out)["stations"][0]["problems"] if p["kind"] == "logger"]
    check(code == 0 and len(refused) == 1 and refused[0]["path"] == other and "not converted" in refused[0]["message"]
          and tmp not in refused[0]["message"] and os.listdir(tmp) == [], "another logger's file: %r %s" % (refused, err))

    # The page: the data's texts are never markup.
    code, out, err = run(["RIDGE_A1.Q38", "-o", page, "--lang", "en"], {"TMPDIR": tmp}, cwd=src)
    check(code == 0 and "1 station(s), 898 rows, 5 problem(s)" in err, "report -o: %d %s" % (code, err))
    check(sorted(os.listdir(src)) == ["RIDGE_A1.Q38"] and os.listdir(tmp) == [],
          "nothing written but the report: %r %r" % (os.listdir(src), os.listdir(tmp)))
    text = open(page, encoding="utf-8").read()
    check("<script" not in text and "&lt;script&gt;alert(1)" in text, "the memo is escaped")
    check("http:" not in text and "https:" not in text, "the page names no address to load")
    code, _, err = run([logger, "-o", os.path.join(work, "ja.html"), "--lang", "ja"], {"TMPDIR": tmp})
    ja = open(os.path.join(work, "ja.html"), encoding="utf-8").read()
    check(code == 0 and "観測局" in ja and "湿度 [%]" in ja and 'lang="ja"' in ja, "the page in Japanese")
    code, _, err = run([logger, "--lang", "de"])
    check(code == 2 and "--lang takes ja or en" in err, "--lang de: %d %s" % (code, err))

    # CSV files: a clock set back, a time held twice with different values,
    # hours of calm and of no rain (no stuck sensor), a hand-made column.
    csv_checks(work)

    # In the browser.
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    why = "not installed (Debian: apt-get install chromium)" if chromium is None else chromium_runs(chromium, work)
    if why is not None:
        print("SKIP: chromium cannot run here: %s; the page was checked as a file only" % why)
        return 1 if failures else 77
    shot = os.environ.get("RAVELO_REPORT_SCREENSHOT") or os.path.join(work, "report.png")
    flags = CHROMIUM_FLAGS + ["--user-data-dir=" + os.path.join(work, "profile"), "--enable-logging=stderr", "--v=0"]
    r = subprocess.run([chromium] + flags + ["--dump-dom", "file://" + page], capture_output=True, timeout=120,
                       env=browser_env())
    console = [line for line in r.stderr.decode("utf-8", "replace").splitlines() if ":CONSOLE" in line]
    check(r.returncode == 0 and not console, "no console message: %r" % console)
    dom = parse(r.stdout.decode("utf-8"))
    charted = [c for c in station["channels"] if c["kind"] is not None]
    check(dom.charts == len(charted) == 8, "charts: %d" % dom.charts)
    check(dom.gap_rows == 3, "gap rows: %d" % dom.gap_rows)
    check(len(dom.sectors) == 16, "wind-rose sectors: %r" % dom.sectors)
    for s in rose["sectors"]:
        check(abs(dom.sectors.get(s["point"], -1) - round(s["share"] * 100, 2)) < 0.006,
              "the share of %s: %r in the page, %r in the facts" % (s["point"], dom.sectors.get(s["point"]), s["share"]))
    check(sorted(dom.problems) == sorted(p["kind"] for p in station["problems"]), "problem entries: %r" % dom.problems)
    missing = [link for link in dom.links if link not in dom.ids]
    check(not missing and len(dom.links) >= len(dom.problems), "every link has its place: %r" % missing)
    check(dom.scripts == 0 and "<script>alert(1)" in dom.memos, "memo 6 shows as written: %r" % dom.memos)

    # The screenshot, and the page on A4.
    pdf = os.path.join(work, "report.pdf")
    r = subprocess.run([chromium] + flags + ["--window-size=1280,4900", "--screenshot=" + shot,
                                             "file://" + page], capture_output=True, timeout=120, env=browser_env())
    check(r.returncode == 0 and open(shot, "rb").read(8) == b"\x89PNG\r\n\x1a\n", "a screenshot: %s" % shot)
    r = subprocess.run([chromium] + flags + ["--no-pdf-header-footer", "--print-to-pdf=" + pdf, "file://" + page],
                       capture_output=True, timeout=120, env=browser_env())
    data = open(pdf, "rb").read() if os.path.exists(pdf) else b""
    a4 = re.search(rb"/MediaBox\s*\[\s*0 0 59[45](\.\d+)? 84[12](\.\d+)?\s*\]", data)
    check(data.startswith(b"%PDF") and a4 is not None, "an A4 PDF (%d bytes)" % len(data))
    print("%d failure(s)" % len(failures) if failures else "all report checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
