<?xml version="1.0" encoding="utf-8"?>
<!-- Turns the course's XML pages into HTML: a title, words with their
     transcriptions, and the page's own body. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="utf-8"/>
  <xsl:template match="/page">
    <html>
      <head>
        <meta charset="utf-8"/>
        <link rel="stylesheet" href="{@root}Common/main.css"/>
        <script src="{@root}Common/main.js"></script>
      </head>
      <body data-page="{title/@page}">
        <h1 id="{@id}"><xsl:value-of select="title"/></h1>
        <xsl:for-each select="word">
          <span class="word"><b><xsl:value-of select="@text"/></b>
            <xsl:text> </xsl:text><span class="transcription"><xsl:value-of select="@transcription"/></span></span>
        </xsl:for-each>
        <xsl:copy-of select="body/node()"/>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
