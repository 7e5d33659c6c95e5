// The overlay of the match. Until its sprites exist it only keeps its own frame count.

frames <- 0;

function work() {
    while (true) {
        ::frames++;
        suspend();
    }
}
