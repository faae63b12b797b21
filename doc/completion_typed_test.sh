#!/bin/bash
# The bash completion of tzk as a user meets it: in an interactive bash in a terminal (tmux), a
# resource name is completed with TAB and the line run with Enter. Each name must reach tzk
# exactly, whatever bytes it holds, and nothing in it may run: `tzk cat` has to print the
# resource's bytes, and no command the name holds may leave its marker file. Without
# bash-completion's helpers and, where they are installed, with them.
#
# Usage: completion_typed_test.sh TZK SOURCE_DIR
# Exits 77 (skipped) where there is no tmux.
set -u

tzk=$1
source_dir=$2
[[ $tzk == */* && $tzk != /* ]] && tzk=$PWD/$tzk
[[ $source_dir != /* ]] && source_dir=$PWD/$source_dir
completion=$source_dir/doc/tzk.bash-completion
helpers=/usr/share/bash-completion/bash_completion

if ! command -v tmux >/dev/null; then
    echo "skipped: no tmux to run an interactive bash in"
    exit 77
fi
# Generous for a loaded machine: the waits end as soon as what they wait for is there.
patience=60

work=$(mktemp -d) || exit 1
# A server of our own, on a socket of our own, that goes with the test however it ends.
unset TMUX
tmux_() { tmux -u -S "$work/tmux" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# A terminal for tmux to open: a root without /dev/pts (a bare chroot) has none, and no shell
# would ever show its prompt there.
if ! tmux_ new-session -d -s probe "echo ready >'$work/probe'; sleep 60" 2>"$work/probe.error"; then
    echo "skipped: tmux cannot start a session here: $(cat "$work/probe.error")"
    exit 77
fi
deadline=$((SECONDS + 10))
until [[ -s $work/probe ]]; do
    if ((SECONDS >= deadline)); then
        echo "skipped: tmux started no terminal here (no /dev/pts?)"
        exit 77
    fi
    sleep 0.1
done
tmux_ kill-session -t probe 2>/dev/null

# tzk on the PATH of the typing shell is this one; of each `tzk cat` it keeps the arguments,
# what it printed and its status, the status last, so that the others are whole once it is
# there.
mkdir -p "$work/bin" "$work/home"
cat >"$work/bin/tzk" <<EOF
#!/bin/sh
if [ "\$1" = cat ]; then
    printf '%s\\0' "\$@" >"\$TZK_RAN.arguments"
    "$tzk" "\$@" >"\$TZK_RAN.output"
    status=\$?
    echo \$status >"\$TZK_RAN.new" && mv "\$TZK_RAN.new" "\$TZK_RAN.status"
    exit \$status
fi
exec "$tzk" "\$@"
EOF
# The command the hostile names hold: a word with nothing in it that quoting would change, so
# that a name inserted without quotes runs it whatever else was quoted.
printf '#!/bin/sh\n: >pwned\n' >"$work/bin/pwn"
chmod 755 "$work/bin/tzk" "$work/bin/pwn"

# The shell's start: each prompt it is about to show adds a line to $TZK_PROMPTS, so that the
# test knows when a line has been run. TMOUT ends a shell that is left waiting.
cat >"$work/rc" <<'EOF'
PROMPT_COMMAND='echo >>"$TZK_PROMPTS"'
PS1='ready> '
PS2='more> '
unset HISTFILE
TMOUT=300
cd "$TZK_CASE" || exit 1
mapfile -t sources <sources
for file in "${sources[@]}"; do
    . "$file"
done
unset file sources
[[ -n $TZK_READLINE ]] && bind "$TZK_READLINE"
EOF

failures=0
number=0

fail()
{
    echo "FAIL ($mode): $what: $*" >&2
    failures=$((failures + 1))
}

# Whether the shell of the case has shown at least $1 prompts.
prompted()
{
    local count
    [[ -e $dir/prompts ]] || return 1
    count=$(wc -l <"$dir/prompts") || return 1
    ((count >= $1))
}

# Whether the line typed has been run, and the next prompt is there, or is left unfinished: a
# line break in quotes expands PS2 too, but shows it only when the line goes on.
line_ended()
{
    prompted 2 || [[ $(tmux_ capture-pane -p -t "$session") == *$'\n'"more> "* ]]
}

# wait_until COMMAND...: runs COMMAND every tenth of a second until it succeeds, for $patience
# seconds at most.
wait_until()
{
    local deadline=$((SECONDS + patience))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# typed WHAT NAME PACKAGE KEYS...: a package holding NAME (and the names of the array `others`,
# if any) is completed in a fresh shell by typing `tzk cat p.tzk ` and then KEYS, each a text or
# Tab, and the line run with Enter. The resource must have been printed, under NAME exactly, and
# nothing the name holds run.
typed()
{
    what=$1
    local name=$2 key arguments session
    shift 2
    number=$((number + 1))
    dir=$work/case$number
    mkdir -p "$dir/tree"
    local -a names=("$name" "${others[@]}")
    local i=0 path
    for path in "${names[@]}"; do
        mkdir -p "$dir/tree/$(dirname -- "$path")"
        printf 'bytes of resource %s.%s' "$number" "$i" >"$dir/tree/$path"
        i=$((i + 1))
    done
    if ! "$tzk" build --quiet "$dir/p.tzk" "$dir/tree" 2>"$dir/build"; then
        fail "could not build the package: $(cat "$dir/build")"
        return
    fi
    rm -rf "$dir/tree"
    # A file an unquoted glob in the name would be expanded to.
    mkdir -p "$dir/sounds" && : >"$dir/sounds/star-expanded"
    printf '%s\n' "${sources[@]}" >"$dir/sources"
    # The shell starts with nothing of this one's environment: a UTF-8 locale, as users have.
    printf 'exec env -i HOME=%q PATH=%q TERM=screen LANG=C.UTF-8 INPUTRC=/dev/null \
        TZK_PROMPTS=%q TZK_RAN=%q TZK_CASE=%q TZK_READLINE=%q bash --noprofile --rcfile %q -i\n' \
        "$work/home" "$work/bin:/usr/bin:/bin" "$dir/prompts" "$dir/ran" "$dir" "$readline" \
        "$work/rc" >"$dir/start"
    session=case$number
    tmux_ new-session -d -s "$session" -x 200 -y 50 "sh '$dir/start'"
    if ! wait_until prompted 1; then
        fail "no prompt; the screen: $(tmux_ capture-pane -p -t "$session")"
        tmux_ kill-session -t "$session" 2>/dev/null
        return
    fi
    tmux_ send-keys -t "$session" -l "tzk cat p.tzk "
    # Readline takes the keys one after the other: each TAB is completed before the next key.
    for key; do
        if [[ $key == Tab ]]; then
            tmux_ send-keys -t "$session" Tab
        else
            tmux_ send-keys -t "$session" -l "$key"
        fi
    done
    tmux_ send-keys -t "$session" Enter
    if ! wait_until line_ended; then
        fail "the line did not end; the screen: $(tmux_ capture-pane -p -t "$session")"
    elif [[ ! -e $dir/ran.status ]]; then
        fail "tzk cat did not run; the screen: $(tmux_ capture-pane -p -t "$session")"
    else
        arguments=$(tr '\0' '|' <"$dir/ran.arguments")
        [[ $arguments == "cat|p.tzk|$name|" ]] ||
            fail "tzk was given '$arguments', wanted 'cat|p.tzk|$name|'"
        [[ $(cat "$dir/ran.output") == "bytes of resource $number.0" ]] ||
            fail "tzk cat printed '$(cat "$dir/ran.output")'"
    fi
    [[ -e $dir/pwned ]] && fail "a command the name holds was run"
    tmux_ kill-session -t "$session" 2>/dev/null
}

# The names are the text in single quotes, $, backquotes and ~ unexpanded.
# shellcheck disable=SC2016,SC2088
cases()
{
    local -a others=()
    # Each name alone in its package: TAB takes "sou" to "sounds/", and the next TAB to the name.
    typed "command substitution" 'sounds/$(pwn)' sou Tab Tab
    typed "backquotes" 'sounds/`pwn`' sou Tab Tab
    typed "a variable" 'sounds/$HOME' sou Tab Tab
    typed "a command after it" 'sounds/x;pwn;y' sou Tab Tab
    typed "a line break" $'sounds/two\nlines' sou Tab Tab
    typed "a tab" $'sounds/tab\there' sou Tab Tab
    typed "a space" 'sounds/big door.wav' sou Tab Tab
    typed "a single quote" "sounds/it's" sou Tab Tab
    typed "double quotes" 'sounds/say "hi"' sou Tab Tab
    typed "a backslash" 'sounds/back\slash' sou Tab Tab
    typed "history expansion" 'sounds/bang!!x!$' sou Tab Tab
    typed "a glob" 'sounds/star*' sou Tab Tab
    typed "bytes that are not UTF-8" $'sounds/\xff\xfe.wav' sou Tab Tab
    typed "readline's word breaks" 'sounds/a=b:c@d' sou Tab Tab
    typed "a tilde at the start" '~root' '~r' Tab
    typed "a tilde with a path" '~/x' '~' Tab Tab
    # What the user typed already, in quotes or not, is completed in its own quotes.
    typed "typed in single quotes" 'sounds/big door.wav' "'sounds/big d" Tab
    typed "typed in double quotes" 'sounds/big door.wav' '"sounds/big d' Tab
    typed "typed with a backslash" 'sounds/big door.wav' 'sounds/big\ d' Tab
    typed "typed in \$'...'" $'sounds/big\ndoor' "\$'sounds/big\\nd" Tab
    typed "typed with glob characters" 'sounds/star*[x]?' "'sounds/star*[" Tab
    typed "typed up to a word break" 'sounds/a=b:c@d' 'sounds/a=b:' Tab
    typed "typed after a multibyte character" 'sounds/café bell' '"sounds/café b' Tab
    typed "in double quotes, what they do not quote" \
        'sounds/$(pwn) "`pwn`" \ !!' '"sounds/\$(' Tab
    # Several names: TAB puts what they have in common, a second TAB lists them and puts
    # nothing, and the name is chosen by typing on.
    others=('sounds/a b `pwn`')
    typed "several names" 'sounds/a b $(pwn)' sou Tab Tab Tab Tab '$' Tab
    others=($'sounds/a b\n1' $'sounds/a b\n2')
    typed "several names with line breaks" $'sounds/a b\n3' sou Tab Tab Tab 3 Tab
    readline='set show-all-if-ambiguous on' \
        typed "several names, listed at the first TAB" $'sounds/a b\n3' sou Tab Tab 3 Tab
}

readline=''
mode="without helpers" sources=("$completion")
cases
if [[ -r $helpers ]]; then
    mode="with bash-completion" sources=("$helpers" "$completion")
    cases
else
    echo "note: no $helpers, the completion was typed without bash-completion's helpers only"
fi

if ((failures > 0)); then
    echo "FAIL: $failures typed completions did not run as they should" >&2
    exit 1
fi
echo "ok: every name typed with TAB reached tzk as it is, and nothing in it ran"
