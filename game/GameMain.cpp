// Entry of the player program.
int main(int, char**) {
    return 0;
}
