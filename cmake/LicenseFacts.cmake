# RG_COPYRIGHT and RG_AUTHORS from the licence's copyright line, for the
# places that name them (the version resources, the packages).
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE RG_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" RG_AUTHORS "${RG_COPYRIGHT}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# Who answers for the packages, with the address users write to: the .deb's
# Maintainer, its changelog's signatures and its copyright file's contact.
set(RG_MAINTAINER "${RG_AUTHORS} <rotational-ground@example.org>")
