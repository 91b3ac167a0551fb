// A small program for the unit tests of the symbol and line readers, built with
// DWARF 4 and DWARF 5 line tables (tests/CMakeLists.txt). The tests look each
// function up by its name, then its first instruction's line, which is the line
// marked here.
namespace sample {

[[gnu::noinline]] int twice(int value) {  // line: twice
  return value * 2;
}

}  // namespace sample

[[gnu::noinline]] int add(int left, int right) {  // line: add
  return left + sample::twice(right);
}

int main(int argc, char**) { return add(argc, 1) == 0 ? 1 : 0; }
