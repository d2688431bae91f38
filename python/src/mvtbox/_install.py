"""Where the library is: replaced by the build with the path it was installed with."""
LIBRARY = None
