/*
 * Hands control to the platform main loop, which loads the main interface.
 */
#include "app/MainInterface.h"
#include "app/TessalyAppDelegate.h"
#include "platform/widgets/ApplicationMain.h"

int main(int argc, char **argv)
{
    return tessaly::applicationMain(argc, argv, tessaly::loadMainInterface);
}
