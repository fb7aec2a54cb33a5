// Holds the test programs' precompiled header (cmake/Vantor.cmake); runs nothing.
int main() { return 0; }
