# Sourced by the scripts that run a program as another user with a bare
# environment: the sanitizers' settings (a build with them reports through
# them) into `sanitizers`, as VAR=value words, their suppression files
# copied into `work`, where that user can read them.
sanitizers=()
for setting in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  value=${!setting:-}
  [ -n "$value" ] || continue
  if [[ $value =~ suppressions=([^:]+) ]]; then
    cp "${BASH_REMATCH[1]}" "$work/$setting.supp"
    value=${value/"${BASH_REMATCH[1]}"/"$work/$setting.supp"}
  fi
  sanitizers+=("$setting=$value")
done
