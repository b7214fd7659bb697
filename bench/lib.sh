# What the benchmark scripts share: the input of a long pipe, and a median.

# The input of a pipe of `nodes` ($1) elements of 1 cm, written to $2: a line
# laid at 30 degrees across degree-3 profiles of 20 rows. The velocity rises
# from 0.5 to 0.8 m/s, so slowly that neighbouring nodes often share their
# fitted velocity; with "varying" as $3 it rises from 0.3 to 3 m/s and falls
# back to 1.2, so that every node has a Reynolds number of its own.
write_input() {
  local velocity='0.5 + 0.3 * (k / 19)'
  [ "${3:-}" = varying ] && velocity='0.3 + 8.1 * (k / 19) - 7.2 * (k / 19) ^ 2'
  local length
  length=$(awk -v n="$1" 'BEGIN { printf "%.2f", n / 100 }')
  {
    echo "1 0.1"
    echo "2 4.5E-5"
    echo "3 $length"
    echo "4 30.0"
    echo "5 0.01"
    echo "6 3"
    echo "7 3"
    echo "8 'Layers: name, conductivity, thickness'"
    echo "9 'Steel' 45.0 0.006"
    echo "10 'Coating' 0.25 0.02"
    echo "0"
    echo "12 'Water' 998.0 0.001 0.6 4180.0 0.01"
    echo "13 'Seawater' 1025.0 0.00108 0.6 3990.0"
    echo "14 'Inlet temperature'"
    echo "15 60.0"
    echo "16 'Ambient temperature: position, temperature'"
    awk -v L="$length" 'BEGIN { for (k = 0; k < 20; k++) { x = L * k / 19; printf "%d %.3f %.4f\n", 17 + k, x, 10 + 4 * (k / 19) - 3 * (k / 19) ^ 2 } }'
    echo "0 'Ambient velocity: position, velocity'"
    awk -v L="$length" "BEGIN { for (k = 0; k < 20; k++) { x = L * k / 19; printf \"%d %.3f %.4f\\n\", 40 + k, x, $velocity } }"
    echo "0"
  } > "$2"
}

# A case file of a pipe of `nodes` ($1) elements of 1 cm, written to $2: hot
# water in a coated steel line at 10 degC. $3 is "legacy" (a wind of 2 m/s
# across it), "still" (still air with radiation) or "viscosity" (the wind,
# and the water's viscosity a table against its temperature).
write_case() {
  local length
  length=$(awk -v n="$1" 'BEGIN { printf "%.2f", n / 100 }')
  local viscosity='viscosity = 0.00047'
  [ "$3" = viscosity ] && viscosity='viscosity_table = [[20.0, 0.001], [40.0, 0.00065], [60.0, 0.00047], [80.0, 0.00035]]'
  {
    echo "inlet_temperature = 60.0"
    echo "[pipe]"
    echo "bore = 0.1"
    echo "roughness = 4.5e-5"
    echo "length = $length"
    echo "angle = 0.0"
    echo "element_length = 0.01"
    printf '[[layers]]\nname = "Steel"\nconductivity = 45.0\nthickness = 0.006\n'
    printf '[[layers]]\nname = "Coating"\nconductivity = 0.25\nthickness = 0.02\n'
    printf '[fluid]\nname = "Water"\ndensity = 983.0\n%s\nconductivity = 0.65\nspecific_heat = 4185.0\nflow_rate = 0.01\n' "$viscosity"
    [ "$3" = still ] && printf '[surroundings]\nkind = "still"\nemissivity = 0.9\n'
    printf '[medium]\nname = "Air"\ndensity = 1.204\nviscosity = 1.825e-05\nconductivity = 0.02587\n'
    printf 'specific_heat = 1006.0\nexpansion_coefficient = 0.00341122\n'
    printf '[ambient.temperature]\ndegree = 0\npoints = [[0.0, 10.0], [%s, 10.0]]\n' "$length"
    if [ "$3" != still ]; then
      printf '[ambient.velocity]\ndegree = 0\npoints = [[0.0, 2.0], [%s, 2.0]]\n' "$length"
    fi
  } > "$2"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
