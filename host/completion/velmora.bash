# Bash completion of velmora-setup and velmora-title: their options, directories after -C, files after --png and
# --apply.
_velmora() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    case $previous in
        -C)
            COMPREPLY=($(compgen -d -- "$current"))
            return
            ;;
        --png|--apply)
            COMPREPLY=($(compgen -f -- "$current"))
            return
            ;;
        --drive)
            COMPREPLY=($(compgen -W "A B C D E F G H" -- "${current^^}"))
            return
            ;;
        --delay-unit)
            COMPREPLY=($(compgen -W "0 400 1000" -- "$current"))
            return
            ;;
    esac
    local options="-C --delay-unit --mono --drive --quiet --help --version"
    case ${1##*/} in
        velmora-title) options+=" --png" ;;
        velmora-setup) options+=" --show --json --apply --set --dry-run" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$current"))
}
complete -o filenames -F _velmora velmora-setup velmora-title
