// Only its version block matters; it is never run.
int main() { return 0; }
