#!/usr/bin/env bash
# A new user's session under Xvfb, driven with real mouse and key events: sign in, create two
# patterns, write notes in the piano roll, place clips, save, quit with the window's close button,
# start again, open the project and find the same document. Screenshots go to the artefacts folder.
#   workspace_e2e.sh <app> <x11_close_window> <services-folder> <artefacts-folder>
set -euo pipefail

app=$1 closer=$2 services=$3 artefacts=$4
mkdir -p "$artefacts"
export DISPLAY=$(cat "$services/display")
export LUMIVARD_SERVER_URL=$(cat "$services/backend-url")
export HOME=$(mktemp -d /tmp/lumivard-e2e-home-XXXXXX)
export XDG_CONFIG_HOME=$HOME/.config
app_pid= holder_pid=

cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
    rm -rf "$HOME"
}
trap cleanup EXIT

fail() {
    import -window root "$artefacts/e2e-workspace-failure.png" 2>/dev/null || true
    [ -f "$HOME/Documents/Lumivard/cursor_debug.log" ] && tail -n 40 "$HOME/Documents/Lumivard/cursor_debug.log"
    echo "FAILED: $*"
    exit 1
}

shot() { sleep 0.3; import -window root "$artefacts/e2e-workspace-$1.png"; }

wait_for_window() { # name regex, seconds -> window id
    local id
    for _ in $(seq $(( $2 * 10 ))); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    return 1
}

wait_until_gone() { # name regex, seconds
    for _ in $(seq $(( $2 * 10 ))); do
        xdotool search --onlyvisible --name "$1" > /dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

wait_for_log() { # text, seconds
    for _ in $(seq $(( $2 * 10 ))); do
        grep -qF "$1" "$HOME/Documents/Lumivard/cursor_debug.log" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }

drag() { # x1 y x2
    xdotool mousemove "$1" "$2" mousedown 1; sleep 0.1
    xdotool mousemove $(( ($1 + $3) / 2 )) "$2"; sleep 0.1
    xdotool mousemove "$3" "$2"; sleep 0.1
    xdotool mouseup 1; sleep 0.3
}

sign_in() {
    "$app" >> "$artefacts/e2e-workspace-app.out" 2>&1 &
    app_pid=$!
    local login
    login=$(wait_for_window '^Login$' 20) || fail "no login dialog"
    sleep 0.5
    # The user name may be remembered from the last run: replace it. On a loaded machine X can drop
    # typed keys before an editor has focus, so the form is filled again (each field cleared first)
    # while the login dialog is still there.
    main=
    local alert attempt
    for attempt in 1 2 3; do
        xdotool mousemove --window "$login" 250 228 click 1; sleep 0.5
        xdotool key ctrl+a; xdotool type --delay 40 "$user"
        xdotool mousemove --window "$login" 250 290 click 1; sleep 0.5
        xdotool key ctrl+a; xdotool type --delay 40 "$password"
        sleep 0.3
        xdotool key Return
        main=$(wait_for_window '^Lumivard - ' 30) && break
        main=
        # A refused attempt leaves an alert over the dialog: close it before the next one.
        alert=$(wait_for_window "Login Failed" 1) && xdotool key --window "$alert" Return && sleep 0.5 || true
        echo "sign-in attempt $attempt did not open the workspace; filling the form again"
    done
    [ -n "$main" ] || fail "the workspace did not open"
    sleep 1
}

close_main_window_and_wait() {
    "$closer" "$main"
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || { app_pid=; return 0; }; sleep 0.1; done
    fail "the program did not quit after its window's close button"
}

menu_item() { # y of the File menu item: 38 New, 60 Save, 82 Load
    click 25 12
    sleep 0.3
    click 60 "$1"
}

menu_item_opening() { # y of the File menu item, window name regex -> window id
    # On a busy machine the menu may open after the item's click: retry the whole gesture.
    local id
    for _ in 1 2 3; do
        menu_item "$1"
        id=$(wait_for_window "$2" 8) && { echo "$id"; return 0; }
        xdotool key Escape
    done
    return 1
}

document_without_times() { # file -> canonical JSON on stdout
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); d.pop("created",None); d.pop("modified",None); print(json.dumps(d,sort_keys=True))' "$1"
}

# The window manager's close protocol has to exist before the toolkit starts (no window manager here).
"$closer" --hold > "$HOME/holder.out" &
holder_pid=$!
for _ in $(seq 50); do grep -q ready "$HOME/holder.out" 2>/dev/null && break; sleep 0.1; done

user="e2e_ws_$(date +%s%N)"
password="pw-$RANDOM-$RANDOM"
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    -d "{\"first_name\":\"E\",\"last_name\":\"Two\",\"username\":\"$user\",\"email\":\"$user@example.test\",\"password\":\"$password\"}" \
    "$LUMIVARD_SERVER_URL/auth/register")
[ "$status" = 201 ] || fail "registration failed: $status"

# Fixed places on the 1920 x 1080 screen: the workspace fills it; the pattern list's "Add Pattern"
# button (on a row of its own above "Remove" and "Edit", the panel being too narrow for all three)
# and its "Remove" button, its rows 25 px apart from y 150, and the clip grid from x 727 with
# tracks 45 px high from y 136.
add_button_x=344 add_button_y=973 remove_button_x=397 remove_button_y=1013
row_x=400
pattern_row_y() { echo $(( 150 + 25 * $1 )); }

#---------------------------------------------------------------------------------------------------
# First session
sign_in
shot 1-signed-in

for _ in 1 2; do
    click $add_button_x $add_button_y
    wait_for_window '^Add New Pattern$' 5 > /dev/null || true
    sleep 0.3
    xdotool key Return
    sleep 0.4
done

xdotool search --name '^Lumivard - Untitled Project \*$' > /dev/null || fail "adding patterns did not mark the project modified"

# Notes in Pattern2's piano roll.
piano=
for _ in 1 2 3; do
    # A click that only brings the window back to the front after a dialog is not counted: retry.
    xdotool mousemove $row_x "$(pattern_row_y 1)" click --repeat 2 --delay 80 1
    piano=$(wait_for_window '^Piano Roll Editor - Pattern2$' 3) && break
done
[ -n "$piano" ] || fail "the piano roll did not open"
sleep 0.5
for point in "700 400" "820 450" "940 500"; do click $point; done
shot 2-piano-roll
"$closer" "$piano"
wait_until_gone '^Piano Roll Editor' 5 || fail "the piano roll window did not close"

# Clips: Pattern2 on track 1, Pattern3 on track 2.
click $row_x "$(pattern_row_y 1)"
drag 760 158 1100
click $row_x "$(pattern_row_y 2)"
drag 1200 203 1500
shot 3-arranged

chooser=$(menu_item_opening 60 '^Save Lumivard Project$') || fail "no save chooser"
sleep 0.5
click 969 727
xdotool key ctrl+a; xdotool type --delay 15 "E2ESong"; xdotool key Return
wait_for_window '^Lumivard - E2ESong$' 10 > /dev/null || fail "the project was not saved"
project=$HOME/Documents/E2ESong.lumivard
[ -f "$project" ] || fail "no project file"
cp "$project" "$artefacts/e2e-workspace-saved.lumivard"

python3 - "$project" <<'PY' || fail "the saved document lacks the patterns, notes or clips"
import json, sys
d = json.load (open (sys.argv[1]))
patterns = {p["name"]: p for p in d["patterns"]["patterns"]}
assert {"Pattern1", "Pattern2", "Pattern3"} <= set (patterns), patterns.keys()
assert len (patterns["Pattern2"]["notes"]) == 3, patterns["Pattern2"]["notes"]
clips = d["playlist"]["notes"]
assert sorted ((c["track"], c["patternName"]) for c in clips) == [(0, "Pattern2"), (1, "Pattern3")], clips
PY

close_main_window_and_wait
grep -qF "=== Lumivard Studio Shutting Down ===" "$HOME/Documents/Lumivard/cursor_debug.log" || fail "no shut-down line"

#---------------------------------------------------------------------------------------------------
# Second session: open the project again.
sign_in
menu_item_opening 82 '^Load Lumivard Project$' > /dev/null || fail "no load chooser"
sleep 0.5
click 969 727
xdotool key ctrl+a; xdotool type --delay 15 "E2ESong.lumivard"; xdotool key Return
wait_for_log "Project loaded successfully: $project" 10 || fail "the project did not load"
sleep 1
shot 4-reopened

# Write it out again through the workspace (a pattern added and removed enables "Save Project").
click $add_button_x $add_button_y
sleep 0.5; xdotool key Return; sleep 0.4
click $remove_button_x $remove_button_y
sleep 0.4
before=$(stat -c %Y "$project")
for _ in 1 2 3; do
    menu_item 60
    for _ in $(seq 50); do [ "$(stat -c %Y "$project")" != "$before" ] && break; sleep 0.1; done
    [ "$(stat -c %Y "$project")" != "$before" ] && break
done
[ "$(stat -c %Y "$project")" != "$before" ] || fail "the reopened project was not written again"
sleep 0.3
[ "$(document_without_times "$project")" = "$(document_without_times "$artefacts/e2e-workspace-saved.lumivard")" ] \
    || { diff <(document_without_times "$artefacts/e2e-workspace-saved.lumivard") <(document_without_times "$project") || true; fail "the reopened project differs"; }

close_main_window_and_wait

for log in "$HOME/Desktop/LumivardStudio_debug.log" "$HOME/Documents/Lumivard/cursor_debug.log"; do
    if grep -qF "$password" "$log"; then fail "the password reached $log"; fi
done

echo "saved, quit, reopened and found the same document as $user"
