# The build's lists, written once: src/Makevars(.win) include this file,
# tests/cpp/CMakeLists.txt reads it, and tools/export-lists.sh writes the
# linkers' export lists from ENTRY_POINTS. Plain assignments with
# backslashed line ends only, which both make and CMake read.

# The library Quorvel: its core (no R) and its one binding file.
CORE_OBJECTS = contract.o ordering.o reachable.o resample.o scratch_plan.o \
  subtractive_generator.o
LIBRARY_BINDING_OBJECTS = binding.o

# The .C entry points of binding.cpp, the library's only exported symbols.
ENTRY_POINTS = distribution distribution1 ran3 ran1 sort_function

# The engine QuorvelEngine: its kernels (no R; each in a C++ test target)
# and its R-facing files (each kernel's name_r.cpp, the interrupt, and
# init.cpp's registration of the routines in routines.h).
KERNEL_OBJECTS = engine/deep_tail.o engine/draws.o engine/exact_convolution.o \
  engine/exact_distribution.o engine/exact_programme.o engine/exact_wavefront.o \
  engine/gff_attributes.o engine/gff_collapse.o engine/gff_lines.o \
  engine/largest_cluster.o engine/lecuyer.o engine/prefix_counts.o \
  engine/profile_null.o engine/profile_tables.o engine/region_null.o engine/region_tables.o \
  engine/scan_job.o engine/scan_setup.o
ENGINE_BINDING_OBJECTS = engine/init.o engine/interrupt_r.o engine/deep_tail_r.o \
  engine/draws_r.o engine/exact_convolution_r.o engine/exact_distribution_r.o \
  engine/gff_lines_r.o engine/largest_cluster_r.o engine/profile_null_r.o engine/region_null_r.o \
  engine/scan_job_r.o engine/scan_setup_r.o

# The engine's one exported symbol: R's initialisation of it.
ENGINE_ENTRY_POINTS = R_init_QuorvelEngine
