#!/usr/bin/env bash
# Signs a registered user in through the login dialog with real key presses and waits for the
# main window; keeps screenshots of both for a person to look at.
set -euo pipefail

app=$1 services=$2 artefacts=$3
mkdir -p "$artefacts"
export DISPLAY=$(cat "$services/display")
export LUMIVARD_SERVER_URL=$(cat "$services/backend-url")
export HOME=$(mktemp -d /tmp/lumivard-e2e-home-XXXXXX)
export XDG_CONFIG_HOME=$HOME/.config
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    rm -rf "$HOME"
}
trap cleanup EXIT

wait_for_window() { # name, seconds -> window id
    local id
    for _ in $(seq $(( $2 * 10 ))); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    return 1
}

user="e2e_$(date +%s%N)"
password="pw-$RANDOM-$RANDOM"
status=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    -d "{\"first_name\":\"E\",\"last_name\":\"Two\",\"username\":\"$user\",\"email\":\"$user@example.test\",\"password\":\"$password\"}" \
    "$LUMIVARD_SERVER_URL/auth/register")
[ "$status" = 201 ] || { echo "registration failed: $status"; exit 1; }

"$app" > "$artefacts/e2e-login-app.out" 2>&1 &
app_pid=$!

login=$(wait_for_window Login 20) || { echo "no login dialog appeared"; exit 1; }
sleep 0.5
import -window root "$artefacts/e2e-login-dialog.png"

# The user-name and password editors sit at fixed places in the 500-wide form (with the logo). On a
# loaded machine X can drop typed keys before the editor has focus, so the form is filled again
# (each field cleared first) while the login dialog is still there.
main=
for attempt in 1 2 3; do
    xdotool mousemove --window "$login" 250 228 click 1
    sleep 0.5
    xdotool key ctrl+a; xdotool type --delay 40 "$user"
    xdotool mousemove --window "$login" 250 290 click 1
    sleep 0.5
    xdotool key ctrl+a; xdotool type --delay 40 "$password"
    sleep 0.3
    xdotool key Return
    # The title names the project as soon as the workspace has posted its first title update.
    main=$(wait_for_window "Lumivard( - .*)?" 30) && break
    main=
    # A refused attempt leaves an alert over the dialog: close it before the next one.
    alert=$(wait_for_window "Login Failed" 1) && xdotool key --window "$alert" Return && sleep 0.5 || true
    echo "attempt $attempt did not open the main window; filling the form again"
done
[ -n "$main" ] || { import -window root "$artefacts/e2e-login-failed.png"; echo "the main window did not open"; exit 1; }
sleep 1
import -window root "$artefacts/e2e-main-window.png"

log="$HOME/Desktop/LumivardStudio_debug.log"
grep -q "=== Lumivard Studio Started ===" "$log" || { echo "start line missing from $log"; exit 1; }
if grep -q "$password" "$log"; then echo "the password reached the log"; exit 1; fi
kill -0 "$app_pid" || { echo "the app is gone"; exit 1; }
echo "signed in as $user; main window $main"
