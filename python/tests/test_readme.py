"""The README's Python example runs as written, on the sample page file, and leaves it whole."""

from __future__ import annotations

import re
from pathlib import Path

import quelma

README = Path(__file__).resolve().parents[2] / "README.md"


def python_example() -> str:
    section = README.read_text(encoding="utf-8").split("\n## Python\n", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S)[1]


def test_readme_example_runs(sample_pages, capsys):
    with quelma.open("KOMDAT\\ocspages") as f:
        before = list(f.scan(0))
    exec(compile(python_example(), "README.md", "exec"), {})
    printed = capsys.readouterr().out.splitlines()
    assert printed[0].startswith("200 250 (Key(type='page', offset=0, length=6, attr=0)")
    assert len(printed) == 1 + 200
    with quelma.open("KOMDAT\\ocspages") as f:
        assert list(f.scan(0)) == before  # inserted, updated and deleted again
    with quelma.open("people") as f:
        assert f.keys[1] == ("nocase", 2, 20, 0)
