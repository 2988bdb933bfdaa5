# The algebra modules: name | integer coefficients (1) or double (0) | Dim | Sig
set(GALG_CONFIGURATIONS
  "galg_g30_integer|1|3|0"
  "galg_g20_real|0|2|0"
  "galg_g30_real|0|3|0"
  "galg_g40_real|0|4|0"
  "galg_g31_real|0|4|8"
  "galg_g41_real|0|5|16"
  "galg_g60_real|0|6|0"
  "galg_g10_0_real|0|10|0"
)
