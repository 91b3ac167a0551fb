// The start-up floor: a C++ program that only writes one line.
#include <iostream>

int main() { std::cout << "one line" << std::endl; }
