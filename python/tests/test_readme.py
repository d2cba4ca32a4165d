# SPDX-License-Identifier: MIT
"""The README's Python example runs as written, on the sample page file, and leaves it whole."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import quelma
from conftest import tool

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


ROOT = README.parents[0]
MAN_PAGES = [ROOT / "docs" / "man" / "isamtool.1.scd"]


def console_blocks(text: str, fence: str = "```console") -> list[list[tuple[str, list[str]]]]:
    """Each console block: its commands ("$ " lines) with the lines printed after each."""
    blocks = []
    for body in re.findall(fence + r"\n(\$ .*?)```", text, re.S):
        steps: list[tuple[str, list[str]]] = []
        for line in body.splitlines():
            if line.startswith("$ "):
                steps.append((line[2:], []))
            else:
                steps[-1][1].append(line)
        blocks.append(steps)
    return blocks


def run_steps(steps, folder: Path, tools: Path) -> list[tuple[str, list[str]]]:
    """Runs the commands in one shell, in `folder`, with the built programs first on the PATH;
    returns each command with what it printed (standard output and error)."""
    marker = "@@step@@"
    script = "".join(f"echo {marker}\n{command}\n" for command, _ in steps)
    environment = {**os.environ, "PATH": f"{tools}{os.pathsep}{os.environ['PATH']}"}
    # A sanitizer's runtime preloaded for this interpreter would break the shell's own
    # programs (dd, say); the built programs carry theirs.
    environment.pop("LD_PRELOAD", None)
    result = subprocess.run(["bash", "-c", script], cwd=folder, env=environment,
                            capture_output=True, text=True)
    printed = (result.stdout + result.stderr).split(marker + "\n")[1:]
    return [(command, out.splitlines()) for (command, _), out in zip(steps, printed)]


def tools_folder(tmp_path: Path) -> Path:
    folder = tmp_path / "bin"
    folder.mkdir()
    (folder / "isamtool").symlink_to(tool("QUELMA_ISAMTOOL"))
    return folder


def test_readme_isamtool_walk_through_prints_what_it_shows(tmp_path):
    section = README.read_text(encoding="utf-8").split("\n## isamtool\n", 1)[1].split("\n## ", 1)[0]
    [steps] = console_blocks(section)
    root = tmp_path / "clone"
    shutil.copytree(ROOT / "examples", root / "examples")
    assert run_steps(steps, root, tools_folder(tmp_path)) == steps


@pytest.mark.parametrize("page", [p for p in MAN_PAGES if console_blocks(p.read_text(), "```")],
                         ids=lambda p: p.name)
def test_man_page_examples_print_what_they_show(tmp_path, page):
    folder = tmp_path / "work"
    folder.mkdir()
    shutil.copy(ROOT / "examples" / "people.jsonl", folder)
    for steps in console_blocks(page.read_text(encoding="utf-8"), "```"):
        assert run_steps(steps, folder, tools_folder(tmp_path)) == steps
