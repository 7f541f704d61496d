#!/usr/bin/env bash
# build/title and build/setup run as a person runs them, in real terminals under tmux: keys typed with send-keys,
# text and colours read back with capture-pane, the terminal's modes compared before and after every way out.
# usage: tests/terminal/terminal_test.sh BUILD_DIR [CASE...]   (exit 77 when tmux is missing)
set -uo pipefail

build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
export LANG=C.UTF-8
unset LC_ALL TMUX

work=$(mktemp -d)
socket=""
failures=0
case_failed=0
cleanup() {
  [ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}
trap cleanup EXIT

t() { tmux -u -L "$socket" -f /dev/null "$@"; }
fail() {
  echo "  FAIL: $*"
  case_failed=1
}
screen() { t capture-pane -p -t test; }
dump_screen() { screen | sed 's/^/  | /'; }

# ---- One case: a fresh tmux server (its own socket) with one pane of a chosen size and terminal type ----

# begin NAME COLUMNS ROWS TERM: the pane runs a plain shell in $dir, a scratch directory of its own.
begin() {
  name=$1
  echo "== $name ($2x$3, TERM=$4)"
  case_failed=0
  socket="velmora-terminal-$$-$name"
  dir="$work/$name"
  mkdir -p "$dir"
  t new-session -d -x "$2" -y "$3" -s test \
    "cd '$dir' && exec env -i PATH='$PATH' HOME='$dir' LANG=C.UTF-8 TERM='$4' PS1='shell> ' bash --norc --noprofile -i"
  t set-option -t test remain-on-exit on
  wait_for 'shell>' || return 1
  local size
  size=$(t display -p -t test '#{pane_width}x#{pane_height}')
  [ "$size" = "$2x$3" ] || fail "the pane is $size, not $2x$3"
  # Everything the programs write to the terminal, for the bell and the byte counts.
  t pipe-pane -t test -o "cat >> '$dir/output'"
}

end() {
  t kill-server 2>/dev/null
  socket=""
  if [ "$case_failed" -ne 0 ]; then failures=$((failures + 1)); else echo "  ok"; fi
}

# type TEXT: keys as typed (printf escapes: \r is Enter, \003 Ctrl-C, \034 Ctrl-\).
type_keys() { [ -z "$1" ] || t send-keys -t test -l "$(printf "$1")"; }
run() { type_keys "$1\r"; }

# wait_for TEXT [SECONDS]: until the pane shows TEXT.
wait_for() {
  [ "$case_failed" -eq 0 ] || return 1  # once a step has failed, the case's later steps are skipped
  local deadline=$((SECONDS + ${2:-20}))
  while ! screen | grep -qF -- "$1"; do
    if [ $SECONDS -ge $deadline ]; then
      fail "timed out waiting for: $1"
      dump_screen
      return 1
    fi
    sleep 0.05
  done
}

# eventually SECONDS COMMAND...: runs the check until it holds, for at most SECONDS (the program may be slow on a
# loaded machine); its status is the last try's.
eventually() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

bells() { tr -cd '\007' < "$dir/output" | wc -c; }
bells_above() { [ "$(bells)" -gt "$1" ]; }
bells_reach() { [ "$(bells)" -ge "$1" ]; }
cursor_line_matches() { cursor_line | grep -q -- "$1"; }
alternate_screen_on() { [ "$(t display -p -t test '#{alternate_on}')" = 1 ]; }
cursor_row_is() { [ "$(t display -p -t test '#{cursor_y}')" = "$1" ]; }
cell_is() { cells "$dir/cells" && [ "$(cell "$dir/cells" "$1" "$2")" = "$3" ]; }

cursor_line() {
  local row
  row=$(t display -p -t test '#{cursor_y}')
  screen | sed -n "$((row + 1))p"
}

# answer PROMPT KEYS: when the prompt waits for a key (its line is where the cursor stands; the program shows
# the screen only when it reads a key, after a prompt has dropped keys typed ahead), type the keys.
answer() {
  [ "$case_failed" -eq 0 ] || return 1
  local deadline=$((SECONDS + 20))
  while ! cursor_line | grep -qF -- "$1"; do
    if [ $SECONDS -ge $deadline ]; then
      fail "timed out waiting for the prompt: $1"
      dump_screen
      return 1
    fi
    sleep 0.05
  done
  type_keys "$2"
}

# The exit status that the shell prints after a run started with run_program (from a subshell, so that the
# shell goes on to the next command also after a program that SIGINT has ended).
run_program() { run "stty -g > before; ( $1; echo \"exit=\$?\" ); stty -g > after"; }
expect_exit() {
  local deadline=$((SECONDS + 30))
  while ! screen | grep -qE 'exit=[0-9]+'; do
    if [ $SECONDS -ge $deadline ]; then
      fail "the program did not end"
      dump_screen
      return 1
    fi
    sleep 0.05
  done
  local status
  status=$(screen | grep -oE 'exit=[0-9]+' | tail -1)
  [ "$status" = "exit=$1" ] || fail "$status, expected exit=$1"
}

# After the program: the terminal's modes as before, its ordinary screen shown, the cursor visible.
expect_terminal_restored() {
  wait_for 'shell>' || return
  sleep 0.2
  cmp -s "$dir/before" "$dir/after" || fail "terminal modes changed: $(cat "$dir/before") -> $(cat "$dir/after")"
  [ "$(t display -p -t test '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$(t display -p -t test '#{cursor_flag}')" = 1 ] || fail "the cursor is hidden"
}

# ---- Cells and colours ----

# cells FILE: the pane's cells, one a line: row column codepoint foreground background flags.
cells() { t capture-pane -p -e -N -t test | perl "$here/cells.pl" > "$1"; }

# cell FILE ROW COLUMN: "codepoint foreground background flags" of one cell.
cell() { awk -v r="$2" -v c="$3" '$1 == r && $2 == c { print $3, $4, $5, $6 }' "$1"; }

expect_cell() {
  local actual
  actual=$(cell "$1" "$2" "$3")
  [ "$actual" = "$4" ] || fail "cell ($2,$3) is '$actual', expected '$4' ($5)"
}

# halves FILE NAMES: each cell's upper and lower half as colour letters, "row column upper lower", from the
# half-block drawing of graphics (NAMES maps colour numbers to letters, "16=K 34=G ...").
halves() {
  awk -v names="$2" 'BEGIN { n = split(names, pairs, " "); for (i = 1; i <= n; ++i) { split(pairs[i], p, "="); m[p[1]] = p[2] } }
    { up = $5; low = $5; if ($3 == "2580") up = $4; else if ($3 == "2584") low = $4; else if ($3 == "2588") up = low = $4
      print $1, $2, (up in m ? m[up] : "?"), (low in m ? m[low] : "?") }' "$1"
}

# share HALVES LETTER ROW1 ROW2 COLUMN1 COLUMN2: the percentage of half cells of that colour in the region.
share() {
  awk -v l="$2" -v r1="$3" -v r2="$4" -v c1="$5" -v c2="$6" '
    $1 >= r1 && $1 <= r2 && $2 >= c1 && $2 <= c2 { total += 2; hits += ($3 == l) + ($4 == l) }
    END { print total ? int(100 * hits / total) : 0 }' "$1"
}

expect_share() {
  local value
  value=$(share "$1" "$2" "$4" "$5" "$6" "$7")
  if ! awk -v v="$value" -v want="$3" 'BEGIN { split(want, w, " "); exit !((w[1] == ">=" && v >= w[2]) || (w[1] == "<=" && v <= w[2])) }'; then
    fail "$8: $value% of rows $4-$5, columns $6-$7 are $2, expected $3"
  fi
}

samples() { cp "$build/samples/veltitle.pic" "$build/samples/vel.exe" "$build/samples/kelp.exe" "$dir/"; }

expect_files_untouched() {
  local file
  for file in vel.exe kelp.exe; do cmp -s "$dir/$file" "$build/samples/$file" || fail "$file was written"; done
}

# start_setup NAME COLUMNS ROWS TERM OPTIONS: a case whose run of setup on the samples waits at its first question.
start_setup() {
  begin "$1" "$2" "$3" "$4" || return 1
  samples
  run_program "$build/setup $5"
  answer "customized disk setup:" ""
}

# ---- title ----

# The band, then the window pass by pass, in the colours of palette 0; the screen's black around the picture.
title_case() {
  local term=$1 names=$2
  begin "title-$term" 80 25 "$term" || { end; return; }
  samples
  run_program "$build/title --delay-unit 1000"
  # Half way down the band the reveal pauses: its upper lines are drawn, the lower ones still the fill.
  local deadline=$((SECONDS + 30)) seen_band=0 seen_pass=0
  while [ $SECONDS -lt $deadline ]; do
    cells "$dir/cells"
    halves "$dir/cells" "$names" > "$dir/halves"
    if [ "$(share "$dir/halves" B 1 3 7 72)" -ge 60 ] && [ "$(share "$dir/halves" G 7 7 7 72)" -ge 90 ]; then
      seen_band=1
    fi
    # A window pass has brought the moon, while the sky around it is still the fill's green.
    if [ "$(share "$dir/halves" R 12 15 44 49)" -ge 30 ] && [ "$(share "$dir/halves" G 10 12 26 40)" -ge 60 ]; then
      seen_pass=1
    fi
    # The last pass: the sky black, the field in front drawn.
    [ "$(share "$dir/halves" K 10 12 26 40)" -ge 90 ] && [ "$(share "$dir/halves" B 22 23 26 53)" -ge 30 ] && break
    sleep 0.05
  done
  [ $seen_band -eq 1 ] || fail "the band was not seen half drawn"
  [ $seen_pass -eq 1 ] || fail "the window was not seen part revealed"
  expect_share "$dir/halves" K ">= 100" 0 24 0 6 "left of the picture"
  expect_share "$dir/halves" K ">= 100" 0 24 73 79 "right of the picture"
  expect_share "$dir/halves" B ">= 60" 1 7 7 72 "the band's brown"
  expect_share "$dir/halves" R ">= 10" 1 7 7 72 "the band's red letters"
  expect_share "$dir/halves" G ">= 100" 10 23 8 22 "the fill beside the window"
  expect_share "$dir/halves" K ">= 90" 10 12 26 40 "the window's night sky"
  expect_share "$dir/halves" R ">= 50" 12 15 44 49 "the red moon"
  expect_share "$dir/halves" G ">= 60" 19 21 26 40 "the green hills"
  expect_share "$dir/halves" B ">= 30" 22 23 26 53 "the furrowed field"
  expect_exit 0
  expect_terminal_restored
  end
}

# 80x24: the picture scaled to fit; Ctrl-C typed during the show ends title at once (a run of 23 minutes here).
title_ctrl_c_on_24_rows() {
  begin title-ctrl-c-24 80 24 tmux-256color || { end; return; }
  samples
  run_program "$build/title --delay-unit 100000"
  local deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ]; do
    cells "$dir/cells"
    halves "$dir/cells" "16=K 34=G 124=R 130=B" > "$dir/halves"
    [ "$(share "$dir/halves" G 10 20 9 20)" -ge 90 ] && break
    sleep 0.05
  done
  expect_share "$dir/halves" K ">= 100" 0 23 0 7 "left of the 64-column picture"
  expect_share "$dir/halves" K ">= 100" 0 23 72 79 "right of the picture"
  expect_share "$dir/halves" G ">= 90" 10 20 9 20 "the fill"
  # Keys other than the two that stop it change nothing: title runs on.
  type_keys 'q\033'
  sleep 0.5
  screen | grep -qE 'exit=[0-9]+' && fail "a key other than Ctrl-C or Ctrl-\\ ended title"
  type_keys '\003'
  expect_exit 3
  expect_terminal_restored
  end
}

# Ctrl-\ typed before anything is drawn, and SIGTERM during the show, end title too, with the terminal restored.
title_stop_case() {
  local how=$1
  begin "title-stop-$how" 80 25 tmux-256color || { end; return; }
  samples
  run_program "$build/title --delay-unit 100000"
  if [ "$how" = ctrl-break ]; then
    sleep 0.5
    type_keys '\034'
  else
    eventually 20 alternate_screen_on || { fail "the show was not drawn"; end; return; }
    kill -TERM "$(pgrep -s "$(t display -p -t test '#{pane_pid}')" -x title)" || fail "no title to signal"
  fi
  expect_exit 3
  expect_terminal_restored
  end
}

# ---- A terminal left alone ----

# A run of title that never changes the PC's screen (no picture, a monochrome adapter, a key typed ahead with the
# command) leaves the terminal alone: the pane keeps what it showed, and below it only the line on standard error
# that says why no picture was shown, then the shell's next output.
title_untouched_case() {
  local name=$1 options=$2 picture=$3 typed=$4 why=$5
  begin "title-untouched-$name" 80 25 tmux-256color || { end; return; }
  [ "$picture" = picture ] && cp "$build/samples/veltitle.pic" "$dir/"
  run "printf 'line %%s\\n' 1 2 3"
  wait_for "line 3" || { end; return; }
  # The marker is written BEGIN""-RUN in the command, so that only its output has it whole.
  type_keys "stty -g > before; echo BEGIN\"\"-RUN; ( $build/title --delay-unit 100 $options; echo \"exit=\$?\" ); stty -g > after\r$typed"
  expect_exit 0
  expect_terminal_restored
  perl -0777 -ne 'print $1 if /BEGIN-RUN\r\n(.*?)exit=/s' "$dir/output" > "$dir/program-output"
  printf 'title: no picture was shown: %s\r\n' "$why" | cmp -s - "$dir/program-output" ||
    fail "title wrote other than its one line: $(od -c "$dir/program-output" | head -5)"
  screen | grep -A2 -xF "BEGIN-RUN" | tail -1 | grep -qxF "exit=0" || fail "something more between the marker and the exit status"
  screen | grep -qxF "line 3" || fail "the earlier output is gone"
  [ "$typed" = "" ] || ! cursor_line | grep -qF "$typed" || fail "the key typed ahead reached the shell"
  end
}

# Keys typed at the terminal, standard output into tee: the screen is drawn on the terminal while the keys are
# typed, and the text shown reaches the log at the end (and the terminal once, through tee).
setup_tee_case() {
  begin setup-tee 80 25 tmux-256color || { end; return; }
  samples
  run "stty -g > before; ( $build/setup --delay-unit 0 | tee log; echo \"exit=\${PIPESTATUS[0]}\" ); stty -g > after"
  answer "customized disk setup:" '1\r'
  answer "Type Y for yes, N for no:" 'N\r'
  answer "Select 1, 2, 3, or 4:" '1\r'
  expect_exit 0
  expect_terminal_restored
  expect_files_as_piped '1\rN\r1\r'
  cmp -s "$dir/log" "$dir/reference/transcript" || fail "the log is not the piped run's transcript"
  [ "$(screen | grep -cxF "Setup complete.")" = 1 ] || fail "the end is not shown once"
  end
}

# TERM=dumb cannot place its cursor: one line on standard error says so, the keys are read a line at a time and
# the text shown so far is written before each key is read, each line once.
dumb_terminal_case() {
  begin dumb-terminal 80 25 dumb || { end; return; }
  samples
  run_program "$build/setup --delay-unit 0"
  wait_for "setup: TERM=dumb cannot place its cursor: printing the text line by line" || { end; return; }
  # Each question is there before its answer is typed.
  wait_for "H for a hard disk, or C for a customized disk setup:  H" || { end; return; }
  type_keys '1\r'
  wait_for "Do you wish to use the clock?" && wait_for "Type Y for yes, N for no:" || { end; return; }
  type_keys 'N\r'
  wait_for "Select 1, 2, 3, or 4:" || { end; return; }
  type_keys '1\r'
  expect_exit 0
  [ "$(t capture-pane -p -S - -t test | grep -c "Disk and Printer Setup")" = 1 ] || fail "the text is not written once"
  [ "$(t capture-pane -p -S - -t test | grep -c "Do you wish to use the clock?")" = 1 ] || fail "a question written twice"
  expect_terminal_restored
  [ "$(t capture-pane -p -S - -t test | grep -c "cannot place its cursor")" = 1 ] || fail "not one note"
  screen | grep -qxF "Setup complete." || fail "the text shown is not printed at the end"
  expect_files_as_piped '1\rN\r1\r'
  end
}

# TERM=dumb leaves the terminal's driver its signals: Ctrl-C and Ctrl-\ typed there still reach setup as those
# keys, which end it as where it is drawn (exit code 3, the closing line on a line of its own below the typed key,
# nothing written); SIGINT sent with kill ends it as the signal does.
dumb_terminal_stop_case() {
  local name=$1 keys=$2 status=$3 closing=$4
  begin "dumb-terminal-$name" 80 25 dumb || { end; return; }
  samples
  # Keys typed signal the whole foreground group: not from a subshell, which SIGQUIT would end, but from the
  # interactive shell, which ignores it (and which would not go on after a program that a SIGINT sent ended).
  if [ "$keys" = kill ]; then
    run_program "$build/setup --delay-unit 0"
  else
    run "stty -g > before; $build/setup --delay-unit 0; echo \"exit=\$?\"; stty -g > after"
  fi
  wait_for "H for a hard disk, or C for a customized disk setup:  H" || { end; return; }
  type_keys '1\r'
  wait_for "Do you wish to use the clock?" && wait_for "Type Y for yes, N for no:" || { end; return; }
  if [ "$keys" = kill ]; then
    kill -INT "$(pgrep -s "$(t display -p -t test '#{pane_pid}')" -x setup)" || fail "no setup to signal"
  else
    type_keys "$keys"
  fi
  expect_exit "$status"
  expect_terminal_restored
  if [ -n "$closing" ]; then
    screen | grep -qxF "setup: $closing" || { fail "no line of its own saying: setup: $closing"; dump_screen; }
  elif screen | grep -q "setup: ended by"; then
    fail "a closing line after the signal's own end"
  fi
  expect_files_untouched
  end
}

# ---- Signals and unusable terminals ----

signal_case() {
  local signal=$1 status=$2
  start_setup "signal-$signal" 80 25 tmux-256color "--delay-unit 0" || { end; return; }
  kill -"$signal" "$(pgrep -s "$(t display -p -t test '#{pane_pid}')" -x setup)" || fail "no setup to signal"
  expect_exit "$status"
  expect_terminal_restored
  if [ "$signal" != HUP ]; then
    # The screen as it stood stays on the terminal, with the shell below it.
    screen | grep -qF "customized disk setup:  H" || fail "the final screen is not left on the terminal"
  fi
  expect_files_untouched
  end
}

narrow_case() {
  begin narrow 79 25 tmux-256color || { end; return; }
  samples
  run_program "$build/setup"
  expect_exit 2
  screen | grep -qF "79 columns wide" || fail "no message about the width"
  [ "$(t display -p -t test '#{alternate_on}')" = 0 ] || fail "the terminal was taken over"
  expect_files_untouched
  end
}

# ---- setup ----

# The files that the same keys give through a pipe: what a run in a terminal must leave too (and, for answers
# that differ from the sample's settings, not the files as they were).
expect_files_as_piped() {
  local keys=$1 changes=${2:-changed} reference="$dir/reference"
  mkdir -p "$reference"
  cp "$build/samples/vel.exe" "$build/samples/kelp.exe" "$reference/"
  printf "$keys" | "$build/setup" -C "$reference" --delay-unit 0 > "$reference/transcript"
  for file in vel.exe kelp.exe; do
    cmp -s "$dir/$file" "$reference/$file" || fail "$file differs from the piped run's"
    [ "$changes" = changed ] && cmp -s "$dir/$file" "$build/samples/$file" && fail "$file was not changed"
  done
  # The final screen left on the terminal is the end of the piped run's text.
  local line
  for line in "Configured vel.exe" "Configured kelp.exe" "Setup complete."; do
    screen | grep -qxF "$line" || fail "the final screen lacks: $line"
  done
}

# A serial printer with every question answered, 25 rows of sixteen colours: highlight colours, the bell,
# the final screen with the shell's prompt below it.
setup_serial_case() {
  start_setup setup-serial 80 25 tmux-256color "--delay-unit 0" || { end; return; }
  cells "$dir/cells"
  local row
  row=$(t display -p -t test '#{cursor_y}')
  [ "$(t display -p -t test '#{cursor_x}')" = 64 ] || fail "the cursor is not on the answer field"
  expect_cell "$dir/cells" "$row" 64 "0048 15 0 -" "the suggested H in bright white on black"
  expect_cell "$dir/cells" "$row" 10 "0048 15 0 -" "the prompt's highlighted H"
  expect_cell "$dir/cells" "$row" 11 "0020 7 0 -" "the prompt's normal text in light grey"
  local before_bell
  before_bell=$(bells)
  type_keys "x"
  eventually 10 bells_above "$before_bell" || fail "no bell for a key the prompt refuses"
  type_keys "2"
  eventually 10 cell_is "$row" 64 "0032 15 0 -" || true
  expect_cell "$dir/cells" "$row" 64 "0032 15 0 -" "the typed 2 echoed in the highlight"

  # Two digits complete a page length without Enter.
  local keys='x2\rN\r3\rS\r2\r9\r7\r1\rE\rY\r724\r5\rY\r27\r69\r\r'
  type_keys '\r'
  wait_for "Do you wish to use the clock?" && answer "Type Y for yes, N for no:" 'N\r'
  answer "Select 1, 2, 3, or 4:" '3\r'
  answer "Type P if parallel, S if serial:" 'S\r'
  answer "Type 1 if 1st serial, 2 if 2nd serial:" '2\r'
  answer "4800,9600:" '9\r'
  answer "Type 7 or 8:" '7\r'
  answer "Type 1 or 2:" '1\r'
  answer "Type E for even, O for odd, or N for none:" 'E\r'
  wait_for "the printer back up.)" && answer "Type Y for yes, N for no:" 'Y\r'
  answer "Enter page length:" '72'
  answer "Enter top margin:" '4\r'
  answer "Enter bottom margin:" '5\r'
  wait_for "Do you want to enter a setup string?" && answer "Type Y for yes, N for no:" 'Y\r'
  answer "Character code 1:" '27\r'
  answer "Character code 2:" '69\r'
  answer "Character code 3:" '\r'
  expect_exit 0
  expect_terminal_restored
  expect_files_as_piped "$keys"
  # The prompt comes on the line after the final screen.
  screen | grep -A1 -xF "Setup complete." | tail -1 | grep -q "exit=0" || fail "the shell's output is not right below the final screen"
  end
}

# The customized disk setup on 24 rows of eight colours: the view follows the cursor as the text scrolls, the
# highlight is bold; Backspace takes back a drive.
setup_customized_24_case() {
  start_setup setup-customized-24 80 24 screen "--delay-unit 0" || { end; return; }
  type_keys 'C\r'
  answer "Enter a chp-set (use 0,A,B,C,D,etc.):" "" || { end; return; }
  # Cursor, Home/End, Insert/Delete and function keys: keys without a character, which the prompt refuses with
  # a tone each (decoded as Esc and characters, the A of cursor up would be taken as drive A).
  local bells_before
  bells_before=$(bells)
  t send-keys -t test Up Home End IC DC F1 F5
  eventually 10 bells_reach $((bells_before + 7)) || true
  sleep 0.3  # time for a bell too many
  cursor_line | grep -q "etc.):  0$" || fail "a key without a character changed the answer: $(cursor_line)"
  [ $(($(bells) - bells_before)) = 7 ] || fail "not one bell for each of 7 refused keys"
  type_keys 'D\r'
  answer "Enter a db-set  (use 0,A,B,C,D,etc.):" 'CX\010A'
  # The cursor's row is the pane's last: the view has followed it down the 25-row screen.
  eventually 10 cursor_row_is 23 || fail "the cursor is not on the last row of the view"
  cells "$dir/cells"
  local row=23 column
  column=$(t display -p -t test '#{cursor_x}')
  expect_cell "$dir/cells" "$row" $((column - 2)) "0043 7 0 b" "the typed C in bold (eight colours)"
  expect_cell "$dir/cells" "$row" $((column - 1)) "0041 7 0 b" "the typed A after Backspace"
  expect_cell "$dir/cells" "$row" 0 "0045 7 0 -" "the prompt's normal text"
  type_keys '\r'
  wait_for "Do you wish to use the clock?" && answer "Type Y for yes, N for no:" '\r'
  answer "Select 1, 2, 3, or 4:" '4\r'
  expect_exit 0
  expect_terminal_restored
  expect_files_as_piped 'C\rD\rCX\010A\r\r4\r'
  end
}

# Ctrl-C at a prompt ends setup at once; nothing is written; the screen stays with the shell's prompt below.
setup_ctrl_c_case() {
  start_setup setup-ctrl-c 80 25 tmux-256color "--delay-unit 0" || { end; return; }
  type_keys '1\r'
  wait_for "Do you wish to use the clock?" && answer "Type Y for yes, N for no:" '\003'
  expect_exit 3
  expect_terminal_restored
  # Below the final screen, after the terminal has been given back, the one line that says nothing was changed.
  screen | grep -A1 "Type Y for yes, N for no:  Y" | tail -1 | grep -qxF "setup: ended by Ctrl-C: nothing was changed" ||
    fail "no line below the final screen saying that nothing was changed"
  screen | grep -A2 "Type Y for yes, N for no:  Y" | tail -1 | grep -q "exit=3" ||
    fail "the final screen is not left with the shell right below it"
  # The final screen is printed in the terminal's own colours, the highlight in bold: no black behind the text.
  cells "$dir/cells"
  local row
  row=$(screen | grep -n "Type Y for yes, N for no:  Y" | tail -1 | cut -d: -f1)
  expect_cell "$dir/cells" $((row - 1)) 15 "0059 d d b" "the prompt's highlighted Y"
  expect_cell "$dir/cells" $((row - 1)) 16 "0020 d d -" "the prompt's normal text"
  expect_files_untouched
  end
}

# The key for Ctrl-Break, typed ahead while the introduction is still being written: the prompt that drops
# keys typed ahead reads it through readKey, and setup ends.
setup_ctrl_break_case() {
  begin setup-ctrl-break 80 25 tmux-256color || { end; return; }
  samples
  run_program "$build/setup --delay-unit 3000"
  wait_for "Disk and Printer Setup" || { end; return; }
  type_keys '\034'
  expect_exit 3
  expect_terminal_restored
  # It ends as the first prompt drops the keys typed ahead, before the prompt shows its suggested answer.
  screen | grep -q "customized disk setup:$" || fail "setup did not end at the first prompt"
  expect_files_untouched
  end
}

# A key typed while the text is still being written is dropped by the prompt, as on the PC; the resized
# terminal is drawn again; --quiet rings no bell.
setup_type_ahead_case() {
  begin setup-type-ahead 80 25 tmux-256color || { end; return; }
  samples
  run_program "$build/setup --delay-unit 3000 --quiet"
  wait_for "Disk and Printer Setup" || { end; return; }
  type_keys "1"
  answer "customized disk setup:" "" || { end; return; }
  cursor_line | grep -q "setup:  H$" || fail "the key typed ahead was taken: $(cursor_line)"
  t resize-window -t test -x 100 -y 30
  sleep 0.5
  t resize-window -t test -x 80 -y 25
  eventually 10 cursor_line_matches "setup:  H$" || fail "the prompt is not where the cursor is after resizing"
  screen | sed -n 1,2p | grep -qF "Velmora -- Disk and Printer Setup" || fail "not drawn again after resizing"
  type_keys "x"
  sleep 0.5
  [ "$(tr -cd '\007' < "$dir/output" | wc -c)" = 0 ] || fail "a bell rang under --quiet"
  type_keys '\r'
  wait_for "Do you wish to use the clock?" && answer "Type Y for yes, N for no:" '\r'
  answer "Select 1, 2, 3, or 4:" '1\r'
  expect_exit 0
  expect_terminal_restored
  expect_files_as_piped '\r\r1\r'
  end
}

# The monochrome adapter: the highlight as the MDA's bright (bold), normal text in the terminal's own colours.
setup_mono_case() {
  start_setup setup-mono 80 25 tmux-256color "--delay-unit 0 --mono" || { end; return; }
  cells "$dir/cells"
  local row
  row=$(t display -p -t test '#{cursor_y}')
  expect_cell "$dir/cells" "$row" 64 "0048 d d b" "the suggested H in the MDA's bright"
  expect_cell "$dir/cells" "$row" 11 "0020 d d -" "normal text"
  type_keys '\r'
  wait_for "Do you wish to use the clock?" && answer "Type Y for yes, N for no:" '\r'
  answer "Select 1, 2, 3, or 4:" '\r'
  expect_exit 0
  expect_terminal_restored
  end
}

# piped_keys_case NAME KEYS: keys from a pipe, screen on the terminal: the run is drawn; the keys are handed over
# as PipeConsole does (CR LF is one Enter), and leave what 2, N, 2, each with Enter, leave through a pipe.
piped_keys_case() {
  begin "$1" 80 25 tmux-256color || { end; return; }
  samples
  run_program "printf '$2' | $build/setup --delay-unit 0"
  expect_exit 0
  expect_terminal_restored
  screen | grep -qxF "Setup complete." || fail "the final screen is not on the terminal"
  screen | grep -qF "Select 1, 2, 3, or 4:  2" || fail "the piped answer is not shown"
  expect_files_as_piped '2\rN\r2\r'
  end
}
setup_piped_keys_case() { piped_keys_case setup-piped-keys '2\\rN\\r2\\r'; }
setup_piped_crlf_keys_case() { piped_keys_case setup-piped-crlf-keys '2\\r\\nN\\r\\n2\\r\\n'; }

# Ctrl-Z suspends the dialog as it does any full-screen program: the shell's screen and the terminal's modes come
# back while it is stopped, and on fg the PC's screen is drawn again and the dialog goes on where it was. A stop
# sent by another process (kill -TSTP) does the same.
setup_suspend_case() {
  begin setup-suspend 80 25 tmux-256color || { end; return; }
  samples
  run "stty -g > before; $build/setup --delay-unit 0"
  answer "customized disk setup:" '1\r' || { end; return; }
  answer "Type Y for yes, N for no:" '\032' || { end; return; }
  wait_for "Stopped" || { end; return; }
  eventually 5 bash -c "! tmux -L '$socket' -f /dev/null display -p -t test '#{alternate_on}' | grep -qx 1" ||
    fail "still on the alternate screen while stopped"
  run "stty -g > stopped; clear"
  wait_for 'shell>' || { end; return; }
  sleep 0.2
  cmp -s "$dir/before" "$dir/stopped" || fail "the terminal's modes while stopped: $(cat "$dir/stopped"), not $(cat "$dir/before")"
  run "fg"
  wait_for "Do you wish to use the clock?" || { end; return; }
  eventually 5 alternate_screen_on || fail "not on the alternate screen after fg"
  # The keys raw again: Ctrl-C and Ctrl-Z reach the program as keys, not as the terminal's signals.
  local tty
  tty=$(t display -p -t test '#{pane_tty}')
  eventually 5 bash -c "stty -F '$tty' -a | grep -q -- '-isig' && stty -F '$tty' -a | grep -q -- '-icanon'" ||
    fail "the keys are not raw after fg: $(stty -F "$tty" -a | tr '\n' ' ')"
  # Stopped by another process this time, and continued.
  t send-keys -t test -l "$(printf 'N\r')"
  answer "Select 1, 2, 3, or 4:" '' || { end; return; }
  local setup_pid
  setup_pid=$(pgrep -P "$(t display -p -t test '#{pane_pid}')" -x setup)
  [ -n "$setup_pid" ] && kill -TSTP "$setup_pid" || fail "no setup to stop"
  wait_for "Stopped" || { end; return; }
  run "fg"
  wait_for "Select 1, 2, 3, or 4:" || { end; return; }
  # Stopped with SIGSTOP, which it cannot see coming: the shell writes over the PC's screen, which SIGCONT draws
  # again whole.
  kill -STOP "$setup_pid"
  wait_for "Stopped" || { end; return; }
  run "fg"
  eventually 10 bash -c "! tmux -L '$socket' -f /dev/null capture-pane -p -t test | grep -q 'Stopped\|shell>'" ||
    { fail "the screen was not drawn again after SIGCONT"; dump_screen; }
  cursor_line | grep -qF "Select 1, 2, 3, or 4:" || fail "the cursor is not at the question after SIGCONT"
  answer "Select 1, 2, 3, or 4:" '2\r'
  wait_for "Setup complete." || { end; return; }
  run "echo exit=\$?; stty -g > after"
  expect_exit 0
  expect_terminal_restored
  expect_files_as_piped '1\rN\r2\r'
  end
}

# The disk prompt in a directory without vel.exe: under the PC's screen, where the terminal has the room, which
# host directory is drive A and which file it lacks; after the run, the same on standard error.
setup_disk_prompt_case() {
  begin setup-disk-prompt 80 27 tmux-256color || { end; return; }
  cp "$build/samples/kelp.exe" "$dir/"
  run_program "$build/setup --delay-unit 0"
  wait_for "Please put Disk 1 (or disk containing vel.exe) in Drive A," || { end; return; }
  eventually 5 bash -c "tmux -L '$socket' -f /dev/null capture-pane -p -t test | sed -n 26p | grep -qxF 'Drive A: $dir holds no vel.exe'" ||
    { fail "no line under the screen naming the drive's directory"; dump_screen; }
  type_keys '\003'
  expect_exit 3
  expect_terminal_restored
  # Joined where the terminal wrapped it.
  t capture-pane -p -J -t test |
    grep -qxF "setup: drive A: is the directory $dir, which holds no vel.exe (-C names another directory or a disk image)" ||
    { fail "no line after the run naming the drive's directory"; dump_screen; }
  end
}

# A terminal narrowed below 80 columns mid-dialog: one line says to widen it, the keys typed meanwhile wait, and
# once it is wide again the screen is drawn whole and the dialog goes on.
setup_narrowed_case() {
  start_setup setup-narrowed 80 25 tmux-256color "--delay-unit 0" || { end; return; }
  t resize-window -t test -x 60 -y 25
  wait_for "The terminal is 60 columns wide; the PC's screen needs 80." || { end; return; }
  screen | sed -n 2p | grep -qx "Widen it to go on." || fail "the line is not broken between words"
  type_keys '1\r'
  sleep 0.5
  screen | grep -q "Do you wish to use the clock?" && fail "a key typed while too narrow was taken"
  t resize-window -t test -x 80 -y 25
  wait_for "Do you wish to use the clock?" || { end; return; }
  screen | grep -qF "Widen it" && fail "the line about the width stays"
  screen | sed -n 1,2p | grep -qF "Velmora -- Disk and Printer Setup" || fail "not drawn whole when wide again"
  answer "Type Y for yes, N for no:" 'N\r'
  answer "Select 1, 2, 3, or 4:" '2\r'
  expect_exit 0
  expect_terminal_restored
  expect_files_as_piped '1\rN\r2\r'
  end
}

# The completion as a Debian user gets it: bash-completion's own loader finds the installed file (in the user's
# completions directory) at the first Tab and sources it inside a function; the settings' keys come unescaped, the
# values after "=" are offered, and disk images go where directories go.
completion_case() {
  begin completion 100 25 tmux-256color || { end; return; }
  local loader=/usr/share/bash-completion/bash_completion
  [ -f "$loader" ] || { fail "bash-completion is not installed ($loader; scripts/install-deps --tests)"; end; return; }
  mkdir -p "$dir/.local/share/bash-completion/completions" "$dir/bin" "$dir/my copy"
  cp "$build/completion/velmora.bash" "$dir/.local/share/bash-completion/completions/velmora-setup"
  ln -s "$build/setup" "$dir/bin/velmora-setup"
  : > "$dir/disk.img"
  : > "$dir/notes.txt"
  # A prompt of its own once bash-completion is loaded, so that nothing is typed before.
  run "PATH=\$PWD/bin:\$PATH; source $loader; clear; PS1='ready> '"
  eventually 20 cursor_line_matches '^ready> *$' || { fail "bash-completion was not loaded"; dump_screen; end; return; }
  # complete_line TYPED EXPECTED: TYPED and a Tab leave the line as EXPECTED (the loader runs at the first Tab).
  complete_line() {
    type_keys "$1\t"
    eventually 10 cursor_line_matches "^ready> $2\$" || fail "'$1<Tab>' left the line as '$(cursor_line)', not '$2'"
    t send-keys -t test C-u
    eventually 10 cursor_line_matches '^ready> *$' || fail "the line was not emptied"
  }
  complete_line 'velmora-setup --set pari' 'velmora-setup --set parity= *'
  complete_line 'velmora-setup --set clock=off pauseE' 'velmora-setup --set clock=off pauseEachPage= *'
  complete_line 'velmora-setup --set clock=f' 'velmora-setup --set clock=false *'
  complete_line 'velmora-setup -C my' 'velmora-setup -C my\\ copy/'
  complete_line 'velmora-setup -C dis' 'velmora-setup -C disk.img *'
  complete_line 'velmora-setup --show dis' 'velmora-setup --show disk.img *'
  complete_line 'velmora-setup --next-image no' 'velmora-setup --next-image no'
  # Two Tabs list the values.
  type_keys 'velmora-setup --set parity=\t\t'
  eventually 5 bash -c "tmux -L '$socket' -f /dev/null capture-pane -p -t test | grep -qE '^even +none +odd'" ||
    { fail "--set parity=<Tab><Tab> lists no values"; dump_screen; }
  t send-keys -t test C-u
  eventually 10 cursor_line_matches '^ready> *$' || fail "the line was not emptied"
  type_keys 'velmora-setup --set clock=\t\t'
  eventually 5 bash -c "tmux -L '$socket' -f /dev/null capture-pane -p -t test | grep -qE '^false +true'" ||
    { fail "--set clock=<Tab><Tab> lists no values"; dump_screen; }
  t send-keys -t test C-u
  screen | grep -q 'syntax error\|bad substitution\|command not found' && { fail "an error in the line"; dump_screen; }
  end
}

all_cases=(title_256 title_8 title_ctrl_c_24 title_stop_ctrl_break title_stop_term
  title_untouched_missing title_untouched_mono title_untouched_typed
  signal_term signal_hup signal_int narrow dumb_terminal dumb_terminal_ctrl_c dumb_terminal_ctrl_break dumb_terminal_kill
  setup_serial setup_customized_24 setup_ctrl_c setup_ctrl_break setup_type_ahead setup_mono setup_piped_keys
  setup_piped_crlf_keys setup_tee setup_suspend setup_narrowed setup_disk_prompt completion)
[ $# -gt 0 ] && all_cases=("$@")
for case in "${all_cases[@]}"; do
  case $case in
    title_256) title_case tmux-256color "16=K 34=G 124=R 130=B" ;;
    title_8) title_case screen "0=K 2=G 1=R 3=B" ;;
    title_ctrl_c_24) title_ctrl_c_on_24_rows ;;
    title_untouched_missing) title_untouched_case missing "" none "" "there is no veltitle.pic" ;;
    title_untouched_mono) title_untouched_case mono --mono picture "" "the adapter is monochrome" ;;
    title_untouched_typed) title_untouched_case typed "" picture x "a key was waiting" ;;
    title_stop_ctrl_break) title_stop_case ctrl-break ;;
    title_stop_term) title_stop_case term ;;
    dumb_terminal) dumb_terminal_case ;;
    dumb_terminal_ctrl_c) dumb_terminal_stop_case ctrl-c '\003' 3 "ended by Ctrl-C: nothing was changed" ;;
    dumb_terminal_ctrl_break) dumb_terminal_stop_case ctrl-break '\034' 3 "ended by Ctrl-Break: nothing was changed" ;;
    dumb_terminal_kill) dumb_terminal_stop_case kill kill 130 "" ;;
    signal_term) signal_case TERM 143 ;;
    signal_hup) signal_case HUP 129 ;;
    signal_int) signal_case INT 130 ;;
    narrow) narrow_case ;;
    completion) completion_case ;;
    setup_*)
      if [ ! -x "$build/setup" ]; then echo "== $case: no build/setup yet, skipped"; continue; fi
      "${case}_case" ;;
    *) echo "no such case: $case"; failures=$((failures + 1)) ;;
  esac
done

if [ $failures -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
