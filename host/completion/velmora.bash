# Bash completion of velmora-setup and velmora-title: their options, directories and disk images after -C, files
# after --png, --apply and --next-image.
_velmora() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    case $previous in
        -C|--png|--apply|--next-image)
            COMPREPLY=($(compgen -f -- "$current"))
            return
            ;;
        --drive)
            COMPREPLY=($(compgen -W "A B C D E F G H" -- "${current^^}"))
            return
            ;;
        --partition)
            COMPREPLY=($(compgen -W "1 2 3 4" -- "$current"))
            return
            ;;
        --delay-unit)
            COMPREPLY=($(compgen -W "0 400 1000" -- "$current"))
            return
            ;;
    esac
    local options="-C --partition --delay-unit --mono --drive --quiet --help --version"
    case ${1##*/} in
        velmora-title) options+=" --png" ;;
        velmora-setup) options+=" --next-image --show --json --apply --set --dry-run" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$current"))
}
complete -o filenames -F _velmora velmora-setup velmora-title
