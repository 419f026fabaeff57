#include "Pelmora/PelmoraCLIAndAppEntry.h"

int main(int argc, char** argv) {
    return pelmora::PelmoraCLIAndAppEntry::main(argc, argv);
}
