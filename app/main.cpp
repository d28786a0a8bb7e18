// Entry point of ZELK_UPD. The program reads no command line: the
// application object gets the program's name only.
#include "program.h"

#include <QApplication>

int main(int, char **argv)
{
    int argc = 1;
    char *args[] = {argv[0], nullptr};
    QApplication application(argc, args);
    return runProgram(buildMainWindow);
}
