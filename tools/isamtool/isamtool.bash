# SPDX-License-Identifier: MIT
# bash completion for isamtool: subcommands, their options, and record files by base name.
_isamtool_bases() {
    local f
    for f in $(compgen -f -- "$1"); do
        if [[ -d $f ]]; then
            echo "$f/"
        elif [[ ${f,,} == *.dat ]]; then
            echo "${f%.*}"
        fi
    done
}

_isamtool() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="info check dump load compact create export"
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    case $prev in
        --format) mapfile -t COMPREPLY < <(compgen -W "json csv" -- "$cur"); return ;;
        --sqlite | --from-sqlite) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
        --key | --maxrec | --reclen | --table | --wait | --layout | --fields) return ;;
    esac
    local options
    case ${COMP_WORDS[1]} in
        info | check) options="--json" ;;
        dump) options="--key --salvage --format --hex --layout --fields" ;;
        load) options="--replace --no-sync --format --maxrec --reclen --from-sqlite --table --layout --fields --key" ;;
        compact) options="--drop-journal --no-sync" ;;
        create) options="--maxrec --reclen --key --replace --no-sync" ;;
        export) options="--sqlite --table --key --replace --append --layout --fields" ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --wait --help" -- "$cur")
    else
        compopt -o nospace 2>/dev/null
        mapfile -t COMPREPLY < <(_isamtool_bases "$cur")
    fi
}
complete -F _isamtool isamtool
