#include <cstdio>

int main() {
    std::puts("game: start-up is not assembled yet");
    return 0;
}
