# SPDX-License-Identifier: MIT
# bash completion for logotool: commands, display modes, and files.
_logotool() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "render encode --help --version" -- "$cur")
    elif [[ ${COMP_WORDS[1]} == render && COMP_CWORD -eq 2 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "ega vga hgc" -- "$cur")
    elif [[ ${COMP_WORDS[1]} == render || ${COMP_WORDS[1]} == encode ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _logotool logotool
