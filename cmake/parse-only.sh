#!/bin/sh
# The compiler launcher of the `includes` preset: the compiler parses each source on its own and
# generates nothing (its dependency file is still written); an empty object stands for the step done.
# The moc output CMake gathers per target is generated code, not ours to check.
out=
prev=
for arg; do
  [ "$prev" = -o ] && out=$arg
  prev=$arg
done
case "$out" in
*/mocs_compilation.cpp.o) ;;
*) "$@" -fsyntax-only || exit ;;
esac
[ -z "$out" ] || : >"$out"
