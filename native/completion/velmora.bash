# Bash completion of velmora-setup and velmora-title: their options, directories and disk images after -C and
# as setup's directories (names with blanks too), files after --png, --apply and --next-image, and after --set
# the settings' keys and the values of those that take one of a list.
# The settings' keys and values, written here from the table of the settings by the build:
# (the settings from their table)

_velmora() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    case $previous in
        -C|--png|--apply|--next-image)
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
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
    if [[ ${1##*/} == velmora-setup ]] && _velmora_after_set; then
        # KEY=VALUE: bash may have split the word at "=" (COMP_WORDBREAKS), or not.
        local key value split=
        if [[ $previous == = ]]; then
            key=${COMP_WORDS[COMP_CWORD-2]} value=$current split=yes
        elif [[ $current == = ]]; then
            key=$previous value= split=yes
        elif [[ $current == *=* ]]; then
            key=${current%%=*} value=${current#*=}
        fi
        if [[ -n $key ]]; then
            local words=${_velmora_setting_values[$key]} word
            if [[ -n $split ]]; then
                COMPREPLY=($(compgen -W "$words" -- "$value"))
            else
                for word in $words; do [[ $key=$word == "$current"* ]] && COMPREPLY+=("$key=$word"); done
            fi
            return
        fi
        if [[ $current != -* ]]; then
            compopt -o nospace 2> /dev/null
            COMPREPLY=($(compgen -W "${_velmora_settings[*]/%/=}" -- "$current"))
            mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -d -- "$current")
            return
        fi
    fi
    if [[ ${1##*/} == velmora-setup && $current != -* ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$current")
        [[ -n $current ]] && return
    fi
    mapfile -t -O ${#COMPREPLY[@]} COMPREPLY < <(compgen -W "$options" -- "$current")
}

# Whether the word being completed follows --set among settings only (KEY=VALUE words, or their parts).
_velmora_after_set() {
    local i
    for ((i = COMP_CWORD - 1; i > 0; --i)); do
        case ${COMP_WORDS[i]} in
            --set) return 0 ;;
            -*) return 1 ;;
        esac
    done
    return 1
}

complete -o filenames -F _velmora velmora-setup velmora-title
