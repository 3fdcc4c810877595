# Wine for running the Windows programs, to be sourced by scripts:
#
#   source scripts/lib/wine.sh
#   wine_start [--win64] [--display]  # a fresh Wine prefix in a temporary folder: 32-bit, or
#                            # 64-bit with --win64; --display adds a virtual X display (Xvfb)
#                            # unless DISPLAY is set already
#   wine ...                 # runs with WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES and DISPLAY set
#   "$WINE_LOADER" ...       # the same, by the loader of the prefix's kind (wine64 for --win64)
#   wine_stop                # stops what wine_start started and removes the prefix
#   runs_32bit_programs      # whether this machine executes 32-bit x86 programs at all
#
# wine_start registers wine_stop to run when the calling shell exits. Nothing asks questions:
# Wine's offers to install Mono and Gecko are switched off, and its debug output too. Nothing
# reaches the home folder: the prefix's user folders (Documents among them) are folders of the
# prefix's own, and Wine's menu builder, which writes menu entries and file types into the home,
# does not run.

wine_start() {
  local want_display=0 arch=win32
  for option in "$@"; do
    case "$option" in
      --display) want_display=1 ;;
      --win64) arch=win64 ;;
      *) echo "wine_start: unknown option $option" >&2; return 1 ;;
    esac
  done

  WINE_WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qerith-wine.XXXXXX")
  trap wine_stop EXIT
  export WINEPREFIX="$WINE_WORK_DIR/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
  # Debian's wine32 alone runs a 32-bit prefix; its wine64 a 64-bit one, which runs on every
  # machine. Debian's `wine` takes the 32-bit loader whenever wine32 is installed, so a 64-bit
  # prefix is always reached through wine64 itself.
  export WINEARCH=$arch
  WINE_LOADER=wine
  [ "$arch" = win64 ] && WINE_LOADER=/usr/lib/wine/wine64

  if [ "$want_display" = 1 ] && [ -z "${DISPLAY:-}" ]; then
    _wine_start_xvfb || return 1
  fi

  echo "wine: preparing a $arch prefix in $WINEPREFIX"
  # One server for every program started until wine_stop, instead of one per program.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  if ! timeout 300 "$WINE_LOADER" wineboot --init >"$WINE_WORK_DIR/wineboot.log" 2>&1; then
    echo "wine: wineboot failed:" >&2
    cat "$WINE_WORK_DIR/wineboot.log" >&2
    return 1
  fi
  _wine_own_user_folders
  # Windows of their own, not framed by an X window manager: there is none on a virtual display,
  # and Wine would wait for one for two seconds whenever a window is hidden.
  "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
  # The pattern lookup needs the "VBScript.RegExp" object, which a new prefix registers.
  if ! "$WINE_LOADER" reg query 'HKCR\VBScript.RegExp\CLSID' >/dev/null 2>&1; then
    echo "wine: registering vbscript.dll"
    "$WINE_LOADER" regsvr32 /s vbscript.dll >/dev/null 2>&1 || true
  fi
}

# A new prefix links the user's Documents, Desktop and the like to the XDG folders of the home,
# or to the home itself where those are missing: the Windows documents folder, with the settings
# and the name log below it, would then be whatever the home happens to hold. Each becomes an
# empty folder of the prefix instead (Wine keeps a real folder there on later starts).
_wine_own_user_folders() {
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm "$link" && mkdir "$link" || return 1
    fi
  done
}

_wine_start_xvfb() {
  local fifo="$WINE_WORK_DIR/display"
  mkfifo "$fifo"
  # Xvfb picks a free display itself and writes its number to the fifo when it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$WINE_WORK_DIR/xvfb.log" 2>&1 &
  WINE_XVFB_PID=$!
  local number
  if ! read -r -t 30 number <"$fifo" || [ -z "$number" ]; then
    echo "wine: Xvfb did not start:" >&2
    cat "$WINE_WORK_DIR/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
  echo "wine: virtual display $DISPLAY"
}

wine_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -n "${WINE_XVFB_PID:-}" ]; then
    kill "$WINE_XVFB_PID" 2>/dev/null || true
    wait "$WINE_XVFB_PID" 2>/dev/null || true
    unset WINE_XVFB_PID
  fi
  if [ -n "${WINE_WORK_DIR:-}" ]; then
    rm -rf "$WINE_WORK_DIR"
    unset WINE_WORK_DIR
  fi
}

# Whether this machine executes 32-bit x86 programs. Some kernels cannot, whatever the
# processor, and 32-bit Wine cannot start there ("Exec format error"). Decided by running one,
# the i386 C library's loader (scripts/setup installs it), and looking at its exit status.
runs_32bit_programs() {
  /lib/ld-linux.so.2 --version >/dev/null 2>&1
}
