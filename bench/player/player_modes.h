#pragma once
// pace, av, avlong and step: measurements of the whole player (needs an X display).
int RunPlayerMode(int argc, char **argv);
