# Sourced by scripts/demo, scripts/screenshots, the end-to-end tests and the bench: builds the
# Hello example (examples/hello) into a setup with varnel. Needs $root (the source tree) and
# $build (the build tree, after scripts/build).

# hello_stage DIR: gathers the project file, the built program and module, the read-me, the license,
# the
# DejaVu Sans font and the frame picture in DIR.
hello_stage() {
  local dir=$1
  mkdir -p "$dir"
  cp "$root/examples/hello/project.toml" "$root/examples/hello/readme.txt" "$root/examples/hello/license.txt" "$dir/"
  cp "$build/examples/hello/hello.exe" "$build/examples/hello/hellocom.dll" "$dir/"
  # The font where the Windows tree's configure found it (cmake/packages.cmake).
  cp "$(sed -n 's/^VARNEL_DEJAVU_FONT:FILEPATH=//p' "$build/win32/CMakeCache.txt")" "$dir/"
  python3 "$root/scripts/lib/make-picture.py" "$dir/picture.bmp"
}

# hello_setup DIR [varnel build options...]: stages the example in DIR/project and builds
# DIR/setup/SETUP.EXE (and its volumes).
hello_setup() {
  local dir=$1
  shift
  rm -rf "$dir/project" "$dir/setup"
  hello_stage "$dir/project"
  "$build/bin/varnel" build -q "$dir/project/project.toml" -o "$dir/setup" "$@"
}
