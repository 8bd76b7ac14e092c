# Arbitrary listing bytes, decoded and split as the session does, through the
# folder listing parsers.
set(listing_dir ${PROJECT_SOURCE_DIR}/ftp/listing)
norvik_add_fuzzer(ftp_listing_fuzz
  SOURCES ${PROJECT_SOURCE_DIR}/tests/ftp_listing/ListingFuzz.cpp
          ${PROJECT_SOURCE_DIR}/ftp/FtpReply.cpp
          ${PROJECT_SOURCE_DIR}/ftp/FtpExceptions.cpp
          ${listing_dir}/DirectoryListing.cpp
          ${listing_dir}/ListItems.cpp
          ${listing_dir}/ListingErrors.cpp
          ${listing_dir}/ListingText.cpp
          ${listing_dir}/ListParsers.cpp
          ${listing_dir}/MlsdListParser.cpp
          ${listing_dir}/UnixListParser.cpp
  LIBS Qt6::Core)
