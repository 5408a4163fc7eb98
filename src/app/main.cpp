// Placeholder until the window lands.
#include <cstdio>
int main()
{
    std::puts("The Tarnwell window is not built yet; use tarnwell-cli.");
    return 0;
}
