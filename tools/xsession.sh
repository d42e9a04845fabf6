# SPDX-License-Identifier: GPL-3.0-or-later
# Shell functions for driving quilmet under a private X server, or a private Wayland compositor;
# sourced by the tests, the benchmarks and the screenshot script.

# The locale the programs run in: C.UTF-8, or the one QUILMET_LOCALE names (the tests run in the users'
# ja_JP.UTF-8 too). The windows' captions are UTF-8, which xdotool matches only in a UTF-8 locale.
export LC_ALL=${QUILMET_LOCALE:-C.UTF-8}

# Exits with CTest's skip code, saying why, when the system lacks the locale.
require_locale() {
    local wanted
    wanted=$(echo "$LC_ALL" | tr 'A-Z' 'a-z' | sed 's/-//g')
    locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/-//g' | grep -qx "$wanted" && return
    echo "SKIP: the locale $LC_ALL is not generated here (./quilmet.sh test generates ja_JP.UTF-8)"
    exit 77
}

# Starts Xvfb on a free display, with logs and Qt's runtime directory under a work directory, and
# points DISPLAY at it. Sets xvfb_pid; the caller kills it. The server keeps its state when its last
# client leaves: by default it would reset then, refusing the connections that come meanwhile, such
# as a program started right after the last one ended, on a busy machine.
start_xvfb() {
    local work=$1 display_fd display_number
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 10 display_number <&"$display_fd" || { echo "Xvfb did not start" >&2; return 1; }
    exec {display_fd}<&-
    export DISPLAY=":$display_number"
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
    # On a busy machine a client may still be refused right after the server gave its number.
    local deadline=$((SECONDS + 10))
    until xdpyinfo >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || { echo "Xvfb on $DISPLAY takes no connections" >&2; return 1; }
        sleep 0.1
    done
    mkdir -p -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
}

# Starts a window manager on the X server: openbox, icewm or xfwm4 (on a session bus of its own,
# which ends with the X server). A manager now and then finds a new server not yet taking
# connections, and ends: it is started again. Sets wm_pid; the caller kills it.
start_window_manager() { # work name
    local work=$1 name=$2
    wm_pid=
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        if [ -z "$wm_pid" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
            case $name in
            openbox) openbox --sm-disable ;;
            icewm) icewm --replace ;;
            xfwm4) dbus-run-session xfwm4 --compositor=off --sm-client-disable ;;
            esac >>"$work/$name.log" 2>&1 &
            wm_pid=$!
        fi
        sleep 0.1
    done
    echo "$name did not start: $(cat "$work/$name.log")" >&2
    return 1
}

# Starts a headless weston, a Wayland compositor with no screen, with logs and the runtime directory
# under a work directory, and points WAYLAND_DISPLAY at it; with "xwayland", the X server it offers
# too (Xwayland, started on its first client), and DISPLAY at that, else DISPLAY unset, as in a
# session without X. Sets weston_pid; the caller kills it.
start_weston() { # work [xwayland]
    local work=$1 options=() deadline=$((SECONDS + 20)) display
    mkdir -p -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=quilmet-wayland
    unset QT_QPA_PLATFORM DISPLAY
    [ "${2:-}" = xwayland ] && options=(--xwayland)
    # The kiosk shell, which puts each window in the middle of the screen: weston 10's desktop shell
    # now and then crashes on a window of Xwayland.
    weston --backend=headless-backend.so --shell=kiosk-shell.so --socket="$WAYLAND_DISPLAY" --idle-time=0 "${options[@]}" \
        --log="$work/weston.log" >/dev/null 2>&1 &
    weston_pid=$!
    until [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] &&
        { [ ${#options[@]} -eq 0 ] || grep -q 'xserver listening on display' "$work/weston.log"; }; do
        kill -0 "$weston_pid" 2>/dev/null && [ $SECONDS -lt $deadline ] ||
            { echo "weston did not start: $(cat "$work/weston.log" 2>/dev/null)" >&2; return 1; }
        sleep 0.1
    done
    if [ ${#options[@]} -gt 0 ]; then
        display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -1)
        export DISPLAY=$display
    fi
}

# Prints the ids of the visible windows of a caption now, if any. A search that meets a window going
# away while it looks (xdotool then reports an X error such as BadWindow and stops) is made again.
search_window() {
    local found errors
    errors=$(mktemp)
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        found=$(timeout 10 xdotool search --onlyvisible --name "^$1\$" 2>"$errors") || true
        [ -s "$errors" ] || break
    done
    rm -f "$errors"
    [ -n "$found" ] && echo "$found"
}

# Prints the id of the visible window of a caption once it is there, or fails after some seconds.
wait_window() {
    local deadline=$((SECONDS + ${2:-10})) found
    while :; do
        found=$(search_window "$1") && { echo "${found%%$'\n'*}"; return 0; }
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Waits for quilmet's main window. Sets window, and menu_height: the menu bar stands above the
# 670 × 411 client area.
wait_main_window() {
    window=$(wait_window 'Quilmet（Quilmet）ver3\.00' "${1:-10}")
    [ -n "$window" ] || return 1
    menu_height=$(($(xwininfo -id "$window" | awk '/Height:/ {print $2}') - 411))
}

# Clicks a point of the main window's client area with a mouse button (1 left, 2 middle, 3 right).
# Wine may make a window it has shown anew: when the one found before is gone (BadWindow), the main
# window is found again by its caption.
click() {
    xdotool mousemove --window "$window" "$1" $(($2 + menu_height)) click "$3" 2>/dev/null ||
        { wait_main_window && xdotool mousemove --window "$window" "$1" $(($2 + menu_height)) click "$3"; }
    sleep 0.05
}

# Prints a checksum of the screen just under the main window's menu bar, where the menu "Quilmet"
# opens over the banner.
menu_spot() {
    local left top
    read -r left top < <(xwininfo -id "$window" |
        awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}')
    import -window root -crop "40x12+$((left + 10))+$((top + menu_height + 8))" -depth 8 rgb:- 2>/dev/null | md5sum
}

# Opens the main window's menu "Quilmet" and, once it shows, chooses an item by its place: 1 バージョン,
# 2 前回の枚数を呼び出す, 3 終了. Keys sent before the menu shows would go to the main window.
choose_menu_item() {
    local before deadline=$((SECONDS + 10))
    before=$(menu_spot)
    xdotool mousemove --window "$window" 20 8 click 1
    until [ "$(menu_spot)" != "$before" ]; do
        [ $SECONDS -lt $deadline ] || { echo "the menu Quilmet did not open" >&2; return 1; }
        sleep 0.05
    done
    xdotool key $(printf 'Down %.0s' $(seq "$1")) Return
}

# Says what failed and ends the script with an error. A script that says more defines its own after
# sourcing this file.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Makes the work directory, $work, and has the script, when it exits, end the processes whose ids the
# variables named hold, in that order, and remove the directory.
open_workspace() { # pid-variable...
    work=$(mktemp -d)
    workspace_pids=("$@")
    trap close_workspace EXIT
}
close_workspace() {
    local name
    for name in "${workspace_pids[@]}"; do
        [ -n "${!name:-}" ] && kill "${!name}" 2>/dev/null || true
    done
    rm -rf "$work"
}

# Prints the id of the visible window of a caption once it is there, or fails.
expect_window() {
    local id
    id=$(wait_window "$1")
    [ -n "$id" ] || fail "no window '$1'"
    echo "$id"
}

# Returns whether a visible window of a caption is there now.
window_open() {
    search_window "$1" >/dev/null
}

# Returns whether the window of a caption is gone within five seconds.
window_closes() {
    for _ in $(seq 50); do
        window_open "$1" || return 0
        sleep 0.1
    done
    return 1
}

# Presses OK in the message box of a title and waits for it to go. The key goes to the window that
# has the input focus: a box shown a moment ago may not have it yet, while another window of the
# program still does. (Under Wine the focus is on no window that X names.)
answer_box() {
    local box focus
    box=$(expect_window "$1")
    for _ in $(seq 100); do
        focus=$(xdotool getwindowfocus 2>/dev/null) || true
        [ -z "$focus" ] || [ "$focus" = "$box" ] && break
        sleep 0.05
    done
    xdotool mousemove --window "$box" 10 10 key Return
    window_closes "$1" || fail "message box '$1' stayed open"
}

# Prints where a file dialog's client area, 401 × 348 pixels, begins in its X window: without a
# window manager the X window is the client area; Wine draws the frame and caption of a tool window
# inside it.
client_origin() {
    local width height left
    read -r width height < <(xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
    left=$(((width - 401) / 2))
    echo "$left $((height - 348 - left))"
}

# Clicks a point of a file dialog's client area.
click_in() {
    local left top
    read -r left top < <(client_origin "$1")
    xdotool mousemove --window "$1" $(($2 + left)) $(($3 + top)) click 1
    sleep 0.05
}

# Waits until the file dialog of a caption shows its drive in its drive selector, as it does once it
# knows where it opens: until then it drops a press of its action button. Sets dialog to its window,
# found again each time, as Wine may make a shown window anew. Fails after some seconds.
wait_dialog_ready() { # caption
    local left top
    for _ in $(seq 100); do
        # Dark ink at the left of the selector's field: the name of the drive.
        dialog=$(search_window "$1") && dialog=${dialog%%$'\n'*} &&
            read -r left top < <(client_origin "$dialog") &&
            import -window "$dialog" -crop "100x14+$((left + 12))+$((top + 51))" -depth 8 txt:- 2>/dev/null |
            awk -F'[(,)]' 'NR > 1 && $3 + $4 + $5 < 300 {found = 1} END {exit !found}' && return 0
        sleep 0.1
    done
    fail "the dialog '$1' shows no drive"
}
