// Placeholder until the command line lands.
#include <cstdio>
int main()
{
    std::puts("tarnwell-cli is not built yet.");
    return 0;
}
