# Sourced by end-to-end scripts that read what an installation wrote into the registry of their
# Wine session (`wine reg query`, the 32-bit view unless another is given).

reg_value() {  # key, value name [view]: prints the value's data
  wine reg query "$1" ${3:-/reg:32} 2>/dev/null | tr -d '\r' | python3 -c '
import sys
name = sys.argv[1].lower()
for line in sys.stdin:
    parts = line.strip().split("    ")
    if len(parts) >= 2 and parts[0].lower() == name:
        print(parts[2] if len(parts) > 2 else "")
        break
' "$2"
}
reg_is() { [ "$(reg_value "$1" "$2" "${4:-/reg:32}")" = "$3" ]; }  # key, name, data [view]
