/*
 * Program entry point: passes straight to runGavrello.
 */
#include "gavrelloapp.h"

int main(int argc, char** argv)
{
    return gavrello::runGavrello(argc, argv);
}
