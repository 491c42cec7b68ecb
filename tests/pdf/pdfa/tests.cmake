# Tests of the PDF/A layer, included by tests/pdf/CMakeLists.txt. Each
# validator's owner keeps its own block below and adds to it only.

# Stream dictionaries and the conversion.
target_sources(test_pdf PRIVATE
  pdfa/pdf_pdfa_stream_test.cpp
  pdfa/pdf_pdfa_convert_test.cpp
  pdfa/pdf_pdfa_convert_oracle_test.cpp
)

# Fonts.
target_sources(test_pdf PRIVATE
  pdfa/pdf_pdfa_font_test.cpp
)

# Images, colour spaces and ICC profiles.
target_sources(test_pdf PRIVATE
  pdfa/pdf_pdfa_colour_test.cpp
  pdfa/pdf_pdfa_image_files_test.cpp
  pdfa/pdf_pdfa_image_test.cpp
)

# Page tree, pages, resources and content.
target_sources(test_pdf PRIVATE
  pdfa/pdf_pdfa_content_test.cpp
  pdfa/pdf_pdfa_page_corpus_test.cpp
  pdfa/pdf_pdfa_page_test.cpp
  pdfa/pdf_pdfa_resources_test.cpp
  pdfa/pdf_pdfa_held_test.cpp
)

# Catalog and outlines.
target_sources(test_pdf PRIVATE
  pdfa/pdf_pdfa_catalog_test.cpp
  pdfa/pdf_pdfa_outline_corpus_test.cpp
  pdfa/pdf_pdfa_outline_test.cpp
)
