// nrw-report: the host program.
int main() { return 0; }
