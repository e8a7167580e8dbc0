#!/usr/bin/env bash
# check_embed.sh BUILD_DIR SOURCE_DIR [HOST_FLAGS]: installs the build into a temporary prefix,
# builds the C99 example host against it with find_package and with pkg-config, runs both from a folder
# outside the trees (no HOLO_ASSETS), and runs the installed tool from there too. HOST_FLAGS
# (the sanitizer flags of a sanitized build) are added to the hosts' compile and link lines.
set -euo pipefail
build="$1"
src="$2"
host_flags="${3:-}"
host_cflags="-std=c99 -Wall -Wextra -pedantic -Werror -O2 $host_flags"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset HOLO_ASSETS HOLOSTAGE_DEPLOYMENT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" "$work/elsewhere"
prefix="$work/prefix"
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || fail "cmake --install: $(tail "$work/install.log")"
for f in bin/holostage include/holostage.h lib/libholostage.a lib/pkgconfig/holostage.pc lib/pkgconfig/holostage-static.pc lib/cmake/holostage/holostageConfig.cmake \
         share/holostage/assets/deployment.json share/holostage/samples/content/models/robot.zip share/holostage/LICENSE; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
lib="$(ls "$prefix"/lib/libholostage.so.*.*.* | head -1)"
[ -n "$lib" ] || fail "no libholostage.so installed"
# Only the C interface is exported.
leaked="$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^holostage_' || true)"
[ -z "$leaked" ] || fail "the library exports more than holostage_*: $(echo "$leaked" | head -5)"

# The installed header compiles cleanly in every C standard a host may use, and as C++.
printf '#include <holostage.h>\nint main(void) {\n    holostage_config config = HOLOSTAGE_CONFIG_INIT;\n    holostage_destroy(holostage_create(&config));\n    return 0;\n}\n' > "$work/header.c"
for std in c89 c99 c11 c17; do
    cc -std=$std -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/header.c" ||
        fail "holostage.h does not compile as $std"
done
c++ -std=c++11 -pedantic -Wall -Wextra -Werror -fsyntax-only -x c++ -I"$prefix/include" "$work/header.c" ||
    fail "holostage.h does not compile as C++"

check_host() {  # check_host NAME BINARY
    (cd "$work/elsewhere" && "$2" "$work/$1.png") > "$work/$1.out" 2> "$work/$1.err" ||
        fail "$1 host: $(cat "$work/$1.err" "$work/$1.out" | tail -20)"
    grep -q '"UnityReady"' "$work/$1.out" || fail "$1 host saw no UnityReady"
    grep -q '"selectMaterial"' "$work/$1.out" || fail "$1 host: the tap asked for no material"
    python3 - "$work/$1.png" <<'PY' || fail "$1 host wrote no readable 540x960 PNG"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
w, h = struct.unpack(">II", data[16:24])
assert (w, h) == (540, 960), (w, h)
at, idat = 8, b""
while at < len(data):
    n, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + n]
    at += 12 + n
raw = zlib.decompress(idat)
stride = w * 4 + 1
assert len(raw) == h * stride
def bright(y):
    row = raw[y * stride + 1:(y + 1) * stride]
    return sum(1 for x in range(w) if max(row[x * 4:x * 4 + 3]) > 200)
# Rows come top first: the title bar's white text near the top, the empty black scene below it.
assert max(bright(y) for y in range(20, 55)) > 0, "no title text at the top"
assert all(bright(y) == 0 for y in range(120, 560)), "the scene area is not where it belongs"
PY
    echo "ok - $1 host: $(grep '^view' "$work/$1.out")"
}

# find_package
cmake -S "$src/examples/embed-c" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="$host_flags" -DCMAKE_EXE_LINKER_FLAGS="$host_flags" > "$work/cm.log" 2>&1 ||
    fail "configuring with find_package: $(tail -20 "$work/cm.log")"
cmake --build "$work/cm" > "$work/cmb.log" 2>&1 || fail "building with find_package: $(tail -20 "$work/cmb.log")"
check_host find_package "$work/cm/embed_host"

# pkg-config
mkdir -p "$work/pc"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$work/pc" -f "$src/examples/embed-c/Makefile" \
    CFLAGS="$host_cflags" > "$work/pc.log" 2>&1 ||
    fail "building with pkg-config: $(tail -20 "$work/pc.log")"
check_host pkg-config "$work/pc/embed_host"

# The static library, both ways.
cmake -S "$src/examples/embed-c" -B "$work/cms" -DCMAKE_PREFIX_PATH="$prefix" -DHOLOSTAGE_STATIC=ON \
    -DCMAKE_C_FLAGS="$host_flags" -DCMAKE_EXE_LINKER_FLAGS="$host_flags" > "$work/cms.log" 2>&1 ||
    fail "configuring the static link with find_package: $(tail -20 "$work/cms.log")"
cmake --build "$work/cms" > "$work/cmsb.log" 2>&1 || fail "building statically with find_package: $(tail -20 "$work/cmsb.log")"
ldd "$work/cms/embed_host" | grep -q libholostage && fail "the static host still loads libholostage.so"
check_host find_package-static "$work/cms/embed_host"
mkdir -p "$work/pcs"
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" make -s -C "$work/pcs" -f "$src/examples/embed-c/Makefile" HOLOSTAGE=holostage-static \
    CFLAGS="$host_cflags" > "$work/pcs.log" 2>&1 || fail "building statically with pkg-config: $(tail -20 "$work/pcs.log")"
check_host pkg-config-static "$work/pcs/embed_host"

# The installed tool from elsewhere: its own assets and samples.
cd "$work/elsewhere"
"$prefix/bin/holostage" --version | grep -q '^holostage [0-9]' || fail "--version"
# The installed sample, with a resource folder of this run's own: a draft an earlier run left in
# the sample's folder would be offered first.
sed "s#/tmp/holostage-hello#$work/hello-resources#" "$prefix/share/holostage/samples/scripts/hello.jsonl" > hello.jsonl
"$prefix/bin/holostage" run hello.jsonl --no-render > run.out 2> run.err ||
    fail "installed run: $(tail run.err)"
grep -q '"forms":\["FreeCreateForm","TimeLineForm"\]' run.out || fail "installed run opened no free creation screen"
"$prefix/bin/holostage" pack --check > pack.out 2> pack.err || fail "installed pack --check: $(cat pack.out pack.err)"
echo "ok - installed tool"

# A first try from an empty folder: the installed local cloud with its defaults (the shipped
# deployment's port, the shipped sample content), and a short journey with the shipped deployment
# (the port moved only when another program holds it).
first="$work/first"
mkdir -p "$first"
cd "$first"
port=8765
deployment="$prefix/share/holostage/assets/deployment.json"
moved=()
if ss -ltn 2> /dev/null | grep -q "127.0.0.1:$port "; then
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    sed "s/:8765/:$port/g" "$deployment" > moved-deployment.json
    deployment="$first/moved-deployment.json"
    moved=(--port "$port")
fi
"$prefix/bin/holostage" cloud --data D "${moved[@]}" > cloud.out 2> cloud.err &
cloud=$!
for _ in $(seq 100); do grep -q "listening on" cloud.out && break; sleep 0.1; done
grep -q "listening on http://127.0.0.1:$port" cloud.out || { kill "$cloud"; fail "the installed cloud did not start: $(cat cloud.err)"; }
cat > journey.jsonl <<JOURNEY
{"message":"resourcePath","path":"$first/resources"}
{"message":"unityStartMode","mode":"free"}
{"do":"frames","n":30}
{"do":"tap","form":"FreeCreateForm","path":"Panel/BottomSetting/G_SettingGroup/Button_Model"}
{"do":"waitEvent","message":"selectMaterial","maxFrames":10}
{"message":"selectMaterial","materials":[{"type":"2","id":"101","url":"http://127.0.0.1:$port/content/models/robot.zip"}]}
{"do":"waitBill","materials":1,"maxFrames":1200}
{"do":"frames","n":60}
{"do":"dump"}
JOURNEY
rc=0
"$prefix/bin/holostage" run journey.jsonl --deployment "$deployment" > journey.out 2> journey.err || rc=$?
kill "$cloud"
wait "$cloud" 2> /dev/null || true
[ "$rc" = 0 ] || fail "the first journey against the installed cloud: $(tail -5 journey.err)"
grep -q '\[error\]' journey.err && fail "the first journey logged errors: $(grep '\[error\]' journey.err | head -3)"
tail -1 journey.out | python3 -c '
import json, sys
dump = json.loads(sys.stdin.read())["dump"]
assert json.loads(dump["bill"]) == [{"type": "2", "id": "101"}], dump["bill"]
models = [e for e in dump["entities"] if e["type"] == "ModelEntity" and e["visible"]]
assert len(models) == 1, dump["entities"]
assert json.dumps(dump["scene"]).count("\"MeshRenderer\"") > 0, "no mesh in the scene"
' || fail "the model did not appear"
echo "ok - first try: installed cloud on port $port and the shipped deployment"
