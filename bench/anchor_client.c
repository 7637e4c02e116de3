/* The anchor of the door's start-up, memory and idle figures: the smallest
 * C client of the same link. It connects to 127.0.0.1:PORT, sends one byte
 * at once, then echoes what it reads until the peer closes. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)atoi(argv[1]));
    if (fd < 0 || connect(fd, (struct sockaddr*)&a, sizeof a) != 0) return 1;
    char b = 'x';
    if (write(fd, &b, 1) != 1) return 1;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        if (write(fd, buf, (size_t)n) != n) break;
    return 0;
}
