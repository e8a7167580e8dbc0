#!/usr/bin/env bash
# shoot.sh [HOLOSTAGE]: redraws the screenshots beside this file, every text surface in Arabic,
# Hindi, Thai and emoji: the free-mode 3D text and label (against a local cloud serving the
# sample content), the 3D tool's text sphere and solid text, and a template's 3D text.
# Run from the repository root after building.
set -euo pipefail
bin="${1:-build/apps/holostage/holostage}"
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/holostage-textshots-XXXXXX")"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
"$bin" cloud --data "$work/cloud" --port "$port" --content samples/content --token shots > "$work/cloud.log" 2>&1 &
cloud=$!
trap 'kill "$cloud" 2>/dev/null; wait "$cloud" 2>/dev/null; rm -rf "$work"' EXIT
base="http://127.0.0.1:$port"
for _ in $(seq 50); do grep -q listening "$work/cloud.log" && break; sleep 0.1; done
cat > "$work/deployment.json" <<JSON
{"assetBucketBase":"$base","store":{"china":"$base"},"cloud":{"china":"$base"},
 "storageDomainSuffix":".localhost:$port","storageScheme":"http"}
JSON
start() {
    printf '%s\n' "{\"message\":\"resourcePath\",\"path\":\"$work/res\"}" \
        "{\"message\":\"server\",\"server\":\"$base\"}" "{\"message\":\"token\",\"token\":\"shots\"}" \
        '{"message":"language","language":"en"}' "{\"message\":\"unityStartMode\",\"mode\":\"$1\"}"
}
run() { "$bin" run "$1" --deployment "$work/deployment.json" > "$work/out.jsonl" 2> "$work/err.log" ||
        { grep -v '\[info\]' "$work/err.log" | tail -5; exit 1; }; }

# Free mode: a 3D text and a label, each typed in Arabic, then (after a tap elsewhere, so the
# field's next focus selects its words) in Hindi, Thai and emoji.
free="Panel/BottomSetting/G_SettingGroup"
edit="G_EditItem/G_TextInput/TMPInput_VText"
{ start free
  cat <<JSONL
{"do":"frames","n":30}
{"do":"tap","form":"FreeCreateForm","path":"$free/Button_VText"}
{"do":"frames","n":30}
{"do":"type","form":"CommonEditForm","path":"$edit","text":"مرحبا بالعالم 🎉"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/vtext_arabic.png"}
{"do":"tap","form":"CommonEditForm","path":"G_EditItem/G_ToggleGroup/Toggle_InputFont"}
{"do":"type","form":"CommonEditForm","path":"$edit","text":"नमस्ते สวัสดี 👍🏽"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/vtext_hindi_thai.png"}
{"do":"tap","form":"CommonEditForm","path":"G_EditItem/ButtonParent/Button_Confirm"}
{"do":"frames","n":120}
{"do":"tap","form":"FreeCreateForm","path":"$free/Button_Label"}
{"do":"frames","n":90}
{"do":"type","form":"LabelEditForm","path":"$edit","text":"تخفيض 50% اليوم 🎉"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/label_arabic.png"}
{"do":"tap","form":"LabelEditForm","path":"G_EditItem/G_ToggleGroup/Toggle_InputColor"}
{"do":"type","form":"LabelEditForm","path":"$edit","text":"नमस्ते สวัสดีครับ 👍🏽 Sale"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/label_hindi_thai.png"}
JSONL
} > "$work/free.jsonl"
run "$work/free.jsonl"

# The 3D tool: the text sphere, then the solid 3D text.
input="Panel/G_VTextStyle/InputField_Content"
{ start 3dTool
  cat <<JSONL
{"do":"frames","n":20}
{"do":"type","form":"ChooseModuleForm","path":"$input","text":"مرحبا بالعالم 🎉"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/sphere_arabic.png"}
{"do":"type","form":"ChooseModuleForm","path":"$input","text":"नमस्ते สวัสดี 👍🏽"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/sphere_hindi_thai.png"}
{"do":"tap","form":"ChooseModuleForm","path":"Panel/G_VTextStyle/G_Text_TypeChoose/Button_VText"}
{"do":"frames","n":10}
{"do":"type","form":"ChooseModuleForm","path":"$input","text":"नमस्ते สวัสดี مرحبا 🎉"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/tooltext_mixed.png"}
JSONL
} > "$work/tool.jsonl"
run "$work/tool.jsonl"

# A template: its first text and its 3D text.
form="TemplateCreateForm"
items="Panel/Scroll View/Viewport/Rec_ButtonContent"
box="Panel/G_VTextInput/outline"
{ start template
  cat <<JSONL
{"do":"frames","n":10}
{"message":"selectMaterial","materials":[{"type":"4","id":"111","url":"$base/templates/template_01"}]}
{"do":"frames","n":90}
{"do":"tap","form":"$form","path":"$items/#1/Button"}
{"do":"frames","n":5}
{"do":"type","form":"$form","path":"$box/InputField_Input","text":"مرحبا 🎉"}
{"do":"frames","n":5}
{"do":"screenshot","file":"$out/template_vtext_arabic.png"}
{"do":"tap","form":"$form","path":"$box/Button_InputConfirm"}
{"do":"frames","n":5}
{"do":"tap","form":"$form","path":"$items/#0/Button"}
{"do":"frames","n":5}
{"do":"type","form":"$form","path":"$box/InputField_Input","text":"नमस्ते สวัสดี 👍🏽"}
{"do":"frames","n":5}
{"do":"tap","form":"$form","path":"$box/Button_InputConfirm"}
{"do":"frames","n":10}
{"do":"screenshot","file":"$out/template_text_hindi_thai.png"}
JSONL
} > "$work/template.jsonl"
run "$work/template.jsonl"
echo "screenshots in $out"
