"""Writes the one self-contained page: the template with its style, script and worker inlined, and a
Content-Security-Policy that lets only those run and forbids every request."""
import argparse
import base64
import hashlib
import pathlib
import re


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--module", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    template = (args.source / "page.html").read_text(encoding="utf-8")
    style = (args.source / "page.css").read_text(encoding="utf-8")
    script = (args.source / "page.js").read_text(encoding="utf-8")
    worker = args.module.read_text(encoding="utf-8") + "\n" + (args.source / "worker.js").read_text(encoding="utf-8")
    # Inside <script> and <style> the parser stops only at these; the texts must not contain them.
    for name, text in (("style", style), ("script", script), ("worker", worker)):
        if re.search(r"</(script|style)|<!--", text, re.IGNORECASE):
            raise SystemExit(f"assemble.py: the {name} text would end its element early")

    # The worker is started from a blob: URL and inherits this policy; WebAssembly needs wasm-unsafe-eval.
    csp = "; ".join([
        "default-src 'none'",
        f"script-src {digest(script)} 'wasm-unsafe-eval'",
        f"style-src {digest(style)}",
        "worker-src blob:",
        "connect-src 'none'",
        "img-src 'none'",
        "font-src 'none'",
        "media-src 'none'",
        "object-src 'none'",
        "frame-src 'none'",
        "child-src 'none'",
        "manifest-src 'none'",
        "form-action 'none'",
        "base-uri 'none'",
    ])
    page = template
    for key, value in (("@CSP@", csp), ("@STYLE@", style), ("@SCRIPT@", script), ("@WORKER@", worker)):
        if page.count(key) != 1:
            raise SystemExit(f"assemble.py: {key} must appear once in page.html")
        page = page.replace(key, value)
    args.output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
