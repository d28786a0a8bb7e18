# Shared set-up for scripts/test, scripts/run and scripts/package: installs
# what is missing on a Debian machine, builds into build/, and installs the
# oracle dumper into build/oracle/. Sourced, not run. ZELK_JOBS, when set,
# is the number of parallel build jobs (default: every core).

ZELK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZELK_SHARED=${ZELK_SHARED:-$ZELK_ROOT/../shared}
ZELK_BUILD=$ZELK_ROOT/build
JOBS=${ZELK_JOBS:-$(nproc 2>/dev/null || echo 2)}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() { # install_packages [more packages...]
    local wanted=(cmake ninja-build g++ clang libclang-rt-dev libgtest-dev libcli11-dev libsqlite3-dev qt6-base-dev libgl-dev
                  mdbtools xvfb xauth imagemagick xdotool "$@")
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "setup: installing ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

install_oracle() {
    local src=$ZELK_SHARED/tools/oracle dst=$ZELK_BUILD/oracle
    if [ ! -f "$src/dump.mjs" ]; then
        echo "setup: $src not found; oracle comparisons will be skipped"
        return 0
    fi
    mkdir -p "$dst"
    if ! cmp -s "$src/package-lock.json" "$dst/package-lock.json" || [ ! -d "$dst/node_modules" ]; then
        cp "$src/package.json" "$src/package-lock.json" "$dst/"
        (cd "$dst" && npm ci --no-audit --no-fund --silent)
    fi
    cp "$src/dump.mjs" "$dst/dump.mjs"
}

configure_tree() { # configure_tree DIR [cmake options...]
    local dir=$1; shift
    cmake -S "$ZELK_ROOT" -B "$dir" -G Ninja -DZELK_SHARED_DIR="$ZELK_SHARED" \
          -DZELK_ORACLE_DIR="$ZELK_BUILD/oracle" "$@" >/dev/null
}

build_tree() { # build_tree DIR [cmake options...]
    configure_tree "$@"
    cmake --build "$1" -j "$JOBS"
}
