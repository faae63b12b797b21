#!/bin/bash
# What the bash completion of tzk offers, with and without bash-completion's helpers.
#
# Usage: completion_test.sh TZK SOURCE_DIR
set -u

tzk=$1
source_dir=$2
# The test runs in a directory of its own: relative paths are made whole first.
[[ $tzk == */* && $tzk != /* ]] && tzk=$PWD/$tzk
[[ $source_dir != /* ]] && source_dir=$PWD/$source_dir
completion=$source_dir/doc/tzk.bash-completion
helpers=/usr/share/bash-completion/bash_completion

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp -R "$source_dir/examples/assets" assets
echo door > "assets/sounds/big door.wav"
if ! "$tzk" build --quiet pkg.tzk assets; then
    echo "FAIL: could not build the package with $tzk" >&2
    exit 1
fi

failures=0

# expect WANTED WORD...: completes the last word of the command line WORD... and compares the
# offers, sorted and joined with "|", with WANTED.
expect()
{
    local wanted=$1 got
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    # bash splits "--backup=b" into three words; the line holds it as typed.
    COMP_LINE="$*"
    COMP_LINE=${COMP_LINE// = /=}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tzk "$tzk" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
    if [[ $got != "$wanted" ]]; then
        echo "FAIL ($mode): '$*' offers '$got', wanted '$wanted'" >&2
        failures=$((failures + 1))
    fi
}

cases()
{
    # The tzk being completed is the one that lists the package.
    local t=$tzk
    expect "lip|list" "$t" l
    expect "--as|--exclude|--first|--flat|--follow-links|--help|--jobs|--keep|--quiet|--verbose" "$t" extract pkg.tzk out --
    expect "--exclude|--help|--human|--json|--long|--null|--raw" "$t" list pkg.tzk --
    expect "--exclude|--follow-links|--help|--jobs|--quiet|--verbose" "$t" build out.tzk assets --
    expect "cat" "$t" ca
    expect "--help|--jobs|--json|--portable|--sums" "$t" verify pkg.tzk --
    expect "--algo|--exclude|--help|--jobs" "$t" sum pkg.tzk --
    expect "sha256|xxh128" "$t" sum pkg.tzk --algo ''
    expect "textures/empty.tex|textures/walls/" "$t" sum --algo xxh128 pkg.tzk textures/
    expect "diff" "$t" di
    expect "pkg.tzk" "$t" diff pkg.tzk pk
    expect "--help|--json|--raw" "$t" diff pkg.tzk pkg.tzk --
    expect "stderr|stdout" "$t" list --messages ''
    expect "build" "$t" help bu
    expect "speaker|text" "$t" lip ''
    # After a package the lip file in it; after a lip file nothing, its value is the user's own.
    expect "speech/" "$t" lip text pkg.tzk sp
    expect "speech/hello.lip" "$t" lip speaker --backup b.tzk pkg.tzk speech/
    expect "" "$t" lip text assets/speech/hello.lip ''
    expect "--backup|--help|--output|--patch|--raw" "$t" lip text pkg.tzk --
    expect "--backup|--help|--output|--patch" "$t" lip speaker pkg.tzk --
    # Resources one directory at a time, after options and their values too.
    expect "level.cfg|readme.txt|sounds/|speech/|textures/" "$t" extract pkg.tzk out ''
    expect "textures/empty.tex|textures/walls/" "$t" extract --as = x --flat pkg.tzk out textures/
    # A name goes on the line quoted, in the quotes the word has open, if any.
    expect "'sounds/big door.wav'" "$t" extract pkg.tzk out 'sounds/big\ d'
    expect '"sounds/big door.wav"' "$t" extract pkg.tzk out '"sounds/big d'
    # Patterns and cat's names go on as often as wanted; an --exclude pattern is the user's own.
    expect "sounds/" "$t" extract pkg.tzk out level.cfg so
    expect "speech/" "$t" list pkg.tzk --exclude s sp
    expect "" "$t" list pkg.tzk --exclude ''
    expect "level.cfg" "$t" cat pkg.tzk readme.txt lev
    expect "pkg.tzk" "$t" cat pk
    # replace takes NAME FILE pairs: a file after a name, a name after a file.
    expect "pkg.tzk" "$t" replace pkg.tzk readme.txt pk
    expect "speech/" "$t" replace --output o.tzk pkg.tzk readme.txt new.txt spe
    expect "pkg.tzk" "$t" replace pkg.tzk --output pk
    expect "pkg.tzk" "$t" replace pkg.tzk --backup = pk
    expect "--backup|--help|--output|--patch" "$t" replace pkg.tzk --
    expect "pkg.tzk" "$t" compact pk
    expect "assets" "$t" build out.tzk ''
    # add takes NAME FILE pairs of new names; remove and rename names of the package.
    expect "add" "$t" ad
    expect "pkg.tzk" "$t" add pkg.tzk new/name pk
    expect "" "$t" add pkg.tzk new/name pkg.tzk ''
    expect "assets" "$t" add pkg.tzk --dir as
    expect "--backup|--dir|--exclude|--follow-links|--help|--output|--prefix|--replace" "$t" add pkg.tzk --
    expect "sounds/" "$t" remove pkg.tzk readme.txt so
    expect "sounds/" "$t" remove --backup b.tzk pkg.tzk readme.txt so
    expect "level.cfg" "$t" rename pkg.tzk lev
    expect "" "$t" rename pkg.tzk level.cfg lev
    expect "assets" "$t" mount pkg.tzk a
    expect "--allow-other|--foreground|--help|--list-hidden" "$t" mount pkg.tzk assets --
    expect "assets" "$t" unmount as
    # A package that cannot be opened offers nothing, its message neither.
    expect "" "$t" extract missing.tzk out ''
}

# try MODE FILE...: the cases in a shell that has sourced FILE..., the completion last.
try()
{
    mode=$1
    shift
    (
        for file in "$@"; do
            # shellcheck disable=SC1090
            . "$file"
        done
        cases
        ((failures == 0))
    ) || failures=$((failures + 1))
}

try "without helpers" "$completion"
if [[ -r $helpers ]]; then
    try "with bash-completion" "$helpers" "$completion"
else
    echo "note: no $helpers, the completion was tried without bash-completion's helpers only"
fi

if ((failures > 0)); then
    echo "FAIL: the completion offered what it should not" >&2
    exit 1
fi
echo "ok: the completion offers what it should"
