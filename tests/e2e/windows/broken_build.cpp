// A launcher build that cannot open its window: it ends at once with a failure status, before
// it could tell its starter anything.
int main() {
    return 3;
}
