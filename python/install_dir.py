# SPDX-License-Identifier: MIT
"""Prints where a prefix's Python looks for pure Python packages: install_dir.py PREFIX.

Debian's Python searches /usr/lib/python3/dist-packages (its 'deb_system' scheme) for
packages of the system and /usr/local/lib/python3.X/dist-packages ('posix_local', whose
base is /usr) for local ones; any other prefix gets what a Python installed there searches.
"""

import sys
import sysconfig

prefix = sys.argv[1].rstrip("/") or "/"
schemes = sysconfig.get_scheme_names()
if prefix == "/usr" and "deb_system" in schemes:
    scheme, base = "deb_system", prefix
elif prefix == "/usr/local" and "posix_local" in schemes:
    scheme, base = "posix_local", "/usr"
else:
    scheme, base = "posix_prefix", prefix
print(sysconfig.get_path("purelib", scheme, vars={"base": base, "platbase": base}))
