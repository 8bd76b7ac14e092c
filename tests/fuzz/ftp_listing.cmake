# Arbitrary listing bytes through the folder listing parsers.
set(listing_dir ${PROJECT_SOURCE_DIR}/ftp/listing)
norvik_add_fuzzer(ftp_listing_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/ftp_listing/ListingFuzz.cpp
          ${listing_dir}/DirectoryListing.cpp
          ${listing_dir}/ListItems.cpp
          ${listing_dir}/ListingErrors.cpp
          ${listing_dir}/ListingText.cpp
          ${listing_dir}/ListParsers.cpp
          ${listing_dir}/MlsdListParser.cpp
          ${listing_dir}/UnixListParser.cpp
  LIBS Qt6::Core)
