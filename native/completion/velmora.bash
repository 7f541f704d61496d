# Bash completion of velmora-setup and velmora-title: their options, directories and disk images after -C, after
# --next-image and as setup's directories (names with blanks too), files after --png and --apply, and after --set
# the settings' keys and the values of those that take one of a list. Written to work both when sourced and when
# bash-completion loads it on demand (inside a function: nothing here is declared, so nothing becomes local), and
# without -o filenames for the settings, whose "=" it would escape.
# The options of each program and what their arguments are, and the settings' keys and values, written here from
# the tables of the options and of the settings by the build:
# (the options from their table)
# (the settings from their table)

# Directories and disk images (by their usual endings) that begin with $1, as file names, one a line.
_velmora_places() {
    local name
    while IFS= read -r name; do
        if [[ -d $name ]]; then
            printf '%s\n' "$name"
        else
            case ${name,,} in
                *.img|*.ima|*.imz|*.flp|*.vfd|*.dsk|*.raw|*.bin|*.vhd|*.vdi|*.qcow2|*.vmdk) printf '%s\n' "$name" ;;
            esac
        fi
    done < <(compgen -f -- "$1")
}

_velmora() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    # --name=VALUE, which bash may have split at "=" (COMP_WORDBREAKS): the option is the word before the "=".
    if [[ $previous == = && ${COMP_WORDS[COMP_CWORD-2]} == --* ]]; then
        previous=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ $current == --*=* ]]; then
        previous=${current%%=*} current=${current#*=}
    fi
    local argument
    argument=$(_velmora_argument "$previous")
    case $argument in
        places)
            compopt -o filenames 2> /dev/null
            mapfile -t COMPREPLY < <(_velmora_places "$current")
            return
            ;;
        files)
            compopt -o filenames 2> /dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$current")
            return
            ;;
        words\ *)
            # The words given in any case (a drive letter), as the options take them.
            COMPREPLY=($(compgen -W "${argument#words }" -- "${current^^}"))
            return
            ;;
    esac
    local options
    options=$(_velmora_options "${1##*/}")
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
            local words word
            words=$(_velmora_setting_values "$key")
            if [[ -n $split ]]; then
                COMPREPLY=($(compgen -W "$words" -- "$value"))
            else
                for word in $words; do [[ $key=$word == "$current"* ]] && COMPREPLY+=("$key=$word"); done
            fi
            return
        fi
        if [[ $current != -* ]]; then
            local keys=() places=() place word
            for word in $(_velmora_setting_keys); do
                [[ ${word,,} == "${current,,}"* ]] && keys+=("$word=")
            done
            mapfile -t places < <(_velmora_places "$current")
            if [[ ${#keys[@]} -eq 0 ]]; then
                compopt -o filenames 2> /dev/null
                COMPREPLY=("${places[@]}")
                return
            fi
            # Keys and places together, without -o filenames: each place quoted here, a directory with its "/".
            compopt -o nospace 2> /dev/null
            COMPREPLY=("${keys[@]}")
            for place in "${places[@]}"; do
                if [[ -d $place ]]; then
                    COMPREPLY+=("$(printf '%q/' "$place")")
                else
                    COMPREPLY+=("$(printf '%q ' "$place")")
                fi
            done
            return
        fi
    fi
    if [[ ${1##*/} == velmora-setup && $current != -* ]]; then
        compopt -o filenames 2> /dev/null
        mapfile -t COMPREPLY < <(_velmora_places "$current")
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

complete -F _velmora velmora-setup velmora-title
