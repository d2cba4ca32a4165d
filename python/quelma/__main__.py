# SPDX-License-Identifier: MIT
"""python -m quelma info|dump|pages BASE: record files as JSON lines, or into SQLite."""

import sys

from .cli import main

sys.exit(main())
